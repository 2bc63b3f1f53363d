// Reading and writing the records of the account blob, bounds-checked against the blob's size.
#include "sso/sso_blob.h"

#include <cstring>

#include "util/bytes.h"

namespace dvx::sso {

namespace {

// A field's byte length: the text (at most 511 characters) and its terminator.
constexpr std::uint32_t max_field_bytes = 2 * (sso_max_field_chars + 1);

// Characters of the field's text (units before the first zero unit or the field's end).
std::uint32_t field_chars(std::span<const std::uint8_t> blob, SsoField field) {
    std::uint32_t n = 0;
    while (2 * n + 1 < field.bytes && (blob[field.offset + 2 * n] | blob[field.offset + 2 * n + 1]) != 0) ++n;
    return n;
}

// Reads one length-prefixed field at *offset. record: read, *offset moved behind it; end: a zero
// length; invalid: it runs past the blob or breaks a rule of the layout.
SsoStep read_field(std::span<const std::uint8_t> blob, std::uint32_t* offset, SsoField* out) {
    const std::size_t size = blob.size();
    if (*offset > size || size - *offset < 2) return SsoStep::invalid;
    const std::uint32_t bytes = util::load_le16(blob.data() + *offset);
    if (bytes == 0) return SsoStep::end;
    if (bytes % 2 != 0 || bytes > max_field_bytes || size - *offset - 2 < bytes) return SsoStep::invalid;
    out->offset = *offset + 2;
    out->bytes = bytes;
    if (field_chars(blob, *out) > sso_max_field_chars) return SsoStep::invalid;
    *offset += 2 + bytes;
    return SsoStep::record;
}

void write_field(std::uint8_t* p, std::u16string_view text) {
    util::store_le16(p, static_cast<std::uint16_t>(2 * text.size() + 2));
    p += 2;
    for (char16_t c : text) {
        util::store_le16(p, static_cast<std::uint16_t>(c));
        p += 2;
    }
    util::store_le16(p, 0);
}

}  // namespace

SsoHeader check_sso_header(std::span<const std::uint8_t> blob, bool* first_byte_bad) {
    if (first_byte_bad) *first_byte_bad = false;
    if (blob.size() < 4 || blob[0] != 0) {
        if (first_byte_bad) *first_byte_bad = true;
        return SsoHeader::not_sso;
    }
    if (blob[1] == 0 && blob[2] == 0 && blob[3] == 0) return SsoHeader::empty;
    if (std::memcmp(blob.data() + 1, sso_magic + 1, 3) != 0) return SsoHeader::not_sso;
    if (blob.size() < sso_header_size || util::load_le16(blob.data() + 4) != sso_version) {
        return SsoHeader::bad_version;
    }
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
    if (blob.size() - at < sso_time_size) return SsoStep::invalid;
    r.last_use_low = util::load_le32(blob.data() + at);
    r.last_use_high = util::load_le32(blob.data() + at + 4);
    r.size = at + sso_time_size - offset;
    *out = r;
    return SsoStep::record;
}

std::u16string decode_sso_field(std::span<const std::uint8_t> blob, SsoField field) {
    const std::uint32_t n = field_chars(blob, field);
    std::u16string text;
    text.reserve(n);  // one allocation: no stale copy of a password is left behind by growth
    for (std::uint32_t i = 0; i < n; ++i) {
        text.push_back(static_cast<char16_t>(util::load_le16(blob.data() + field.offset + 2 * i)));
    }
    return text;
}

std::uint32_t sso_record_size(std::u16string_view user_id, std::u16string_view password,
                              std::u16string_view domain) {
    return static_cast<std::uint32_t>(3 * 2 + 2 * (user_id.size() + 1) + 2 * (password.size() + 1) +
                                      2 * (domain.size() + 1) + sso_time_size);
}

bool append_sso_record(std::u16string_view user_id, std::u16string_view password, std::u16string_view domain,
                       std::uint32_t last_use_low, std::uint32_t last_use_high, std::uint8_t* blob,
                       std::uint32_t* offset, std::uint32_t capacity) {
    if (blob == nullptr || offset == nullptr) return false;
    if (*offset == 0) {
        if (capacity < sso_header_size) return false;
        std::memcpy(blob, sso_magic, sizeof sso_magic);
        util::store_le16(blob + 4, sso_version);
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

    std::uint8_t* p = blob + *offset;
    for (std::u16string_view text : {user_id, password, domain}) {
        write_field(p, text);
        p += 2 + 2 * (text.size() + 1);
    }
    util::store_le32(p, last_use_low);
    util::store_le32(p + 4, last_use_high);
    *offset += size;
    // The end mark; the next append overwrites it.
    const std::uint8_t end_mark[sso_end_mark_size] = {0x00, 0x00, 0x00, 0x78};
    std::memcpy(blob + *offset, end_mark, sizeof end_mark);
    return true;
}

}  // namespace dvx::sso
