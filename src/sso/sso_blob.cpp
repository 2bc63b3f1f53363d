// Reading and writing the records of the account blob, bounds-checked against the blob's size.
#include "sso/sso_blob.h"

#include <algorithm>

#include "util/byte_cursor.h"

namespace dvx::sso {

namespace {

// A field's byte length: the text (at most 511 characters) and its terminator.
constexpr std::uint32_t max_field_bytes = 2 * (sso_max_field_chars + 1);

// Characters of the field's text (units before the first zero unit or the field's end).
std::uint32_t field_chars(std::span<const std::uint8_t> blob, SsoField field) {
    util::ByteReader r(blob);
    r.seek(field.offset);
    std::uint32_t n = 0;
    while (2 * n + 1 < field.bytes && r.le16() != 0 && r.ok()) ++n;
    return n;
}

// Reads one length-prefixed field at *offset. record: read, *offset moved behind it; end: a zero
// length; invalid: it runs past the blob or breaks a rule of the layout.
SsoStep read_field(std::span<const std::uint8_t> blob, std::uint32_t* offset, SsoField* out) {
    util::ByteReader r(blob);
    const std::uint32_t bytes = r.seek(*offset).le16();
    if (r.failed()) return SsoStep::invalid;
    if (bytes == 0) return SsoStep::end;
    if (bytes % 2 != 0 || bytes > max_field_bytes || !r.has(bytes)) return SsoStep::invalid;
    out->offset = *offset + 2;
    out->bytes = bytes;
    if (field_chars(blob, *out) > sso_max_field_chars) return SsoStep::invalid;
    *offset += 2 + bytes;
    return SsoStep::record;
}

}  // namespace

SsoHeader check_sso_header(std::span<const std::uint8_t> blob, bool* first_byte_bad) {
    if (first_byte_bad) *first_byte_bad = false;
    if (blob.size() < 4 || blob[0] != 0) {
        if (first_byte_bad) *first_byte_bad = true;
        return SsoHeader::not_sso;
    }
    if (blob[1] == 0 && blob[2] == 0 && blob[3] == 0) return SsoHeader::empty;
    util::ByteReader r(blob);
    const auto magic = r.skip(1).bytes(3);
    if (!std::equal(magic.begin(), magic.end(), sso_magic + 1)) return SsoHeader::not_sso;
    const std::uint16_t version = r.le16();
    if (r.failed() || version != sso_version) return SsoHeader::bad_version;
    return SsoHeader::valid;
}

SsoStep read_sso_record(std::span<const std::uint8_t> blob, std::uint32_t offset, SsoRecord* out) {
    SsoRecord r;
    r.offset = offset;
    std::uint32_t at = offset;
    SsoField* const fields[3] = {&r.user_id, &r.password, &r.domain};
    for (SsoField* f : fields) {
        const SsoStep step = read_field(blob, &at, f);
        if (step != SsoStep::record) return step;
        // The user id is handed out as soon as it is read, so that a record broken further on
        // can still be named.
        if (f == &r.user_id) out->user_id = r.user_id;
    }
    util::ByteReader time(blob);
    r.last_use_low = time.seek(at).le32();
    r.last_use_high = time.le32();
    if (time.failed()) return SsoStep::invalid;
    r.size = at + sso_time_size - offset;
    *out = r;
    return SsoStep::record;
}

std::u16string decode_sso_field(std::span<const std::uint8_t> blob, SsoField field) {
    const std::uint32_t n = field_chars(blob, field);
    std::u16string text;
    text.reserve(n);  // one allocation: no stale copy of a password is left behind by growth
    util::ByteReader r(blob);
    r.seek(field.offset);
    for (std::uint32_t i = 0; i < n; ++i) text.push_back(static_cast<char16_t>(r.le16()));
    return text;
}

std::uint32_t sso_record_size(std::u16string_view user_id, std::u16string_view password,
                              std::u16string_view domain) {
    return static_cast<std::uint32_t>(std::size_t{3} * 2 + 2 * (user_id.size() + 1) + 2 * (password.size() + 1) +
                                      2 * (domain.size() + 1) + sso_time_size);
}

bool append_sso_record(std::u16string_view user_id, std::u16string_view password, std::u16string_view domain,
                       std::uint32_t last_use_low, std::uint32_t last_use_high, std::uint8_t* blob,
                       std::uint32_t* offset, std::uint32_t capacity) {
    if (blob == nullptr || offset == nullptr) return false;
    const std::span<std::uint8_t> whole(blob, capacity);
    if (*offset == 0) {
        if (capacity < sso_header_size) return false;
        util::ByteWriter header(whole);
        header.bytes(std::span<const std::uint8_t>(sso_magic)).le16(sso_version);
        if (header.failed()) return false;
        *offset = sso_header_size;
    }
    if (user_id.size() > sso_max_field_chars || password.size() > sso_max_field_chars ||
        domain.size() > sso_max_field_chars) {
        return false;
    }
    // The whole record and the end mark must fit before anything is written, so that a blob
    // never ends in half a record.
    const std::uint32_t size = sso_record_size(user_id, password, domain);
    if (*offset > capacity || capacity - *offset < size + sso_end_mark_size) return false;

    util::ByteWriter w(whole);
    w.seek(*offset);
    for (std::u16string_view text : {user_id, password, domain}) w.counted_utf16z(text);
    w.le32(last_use_low).le32(last_use_high);
    // The end mark; the next append overwrites it.
    static constexpr std::uint8_t end_mark[sso_end_mark_size] = {0x00, 0x00, 0x00, 0x78};
    w.bytes(end_mark);
    if (w.failed()) return false;
    *offset += size;
    return true;
}

}  // namespace dvx::sso
