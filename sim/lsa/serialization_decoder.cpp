/*
 * Decodes the two packed Kerberos layouts, the logon and the change of password, into a Request.
 * Each layout has a fixed header: a type, counted strings of length, maximum length and offset,
 * then trailing fields. The strings are read only after the whole header proved present.
 * decode_request chooses the layout from the type and, for type 7, from the first string's offset.
 */
#include "lsa/serialization_decoder.h"

#include "lsa/secret_wipe.h"
#include "util/byte_cursor.h"

namespace dvx::sim::lsa {

namespace {

// The type takes 4 bytes, three counted strings take 8 bytes each and the logon id takes 8: 4 + 24
// + 8 = 36.
constexpr std::size_t logon_header_size = 36;
// The type takes 4 bytes, four counted strings take 32 and the impersonation byte plus its 3
// padding bytes take 4: 4 + 32 + 4 = 40.
constexpr std::size_t change_header_size = 40;

struct CountedString {
    std::uint16_t length = 0;
    std::uint16_t maximum_length = 0;
    std::uint32_t offset = 0;
};

CountedString read_counted(util::ByteReader& r) {
    CountedString s;
    s.length = r.le16();
    s.maximum_length = r.le16();
    s.offset = r.le32();
    return s;
}

// The characters of one packed string; false when it does not lie inside the buffer after the
// header, or its length is odd or larger than its maximum.
bool read_text(std::span<const std::uint8_t> buffer, std::size_t header, const CountedString& s,
               std::u16string* out) {
    // Lengths count bytes, so a length of 10 is 5 UTF-16 characters; an odd length cannot be
    // UTF-16.
    if (s.length % 2 != 0 || s.maximum_length < s.length) return false;
    // An empty string needs no text, so its offset may even point into the header, as long as it
    // does not pass the end of the buffer.
    if (s.length == 0) {
        out->clear();
        return s.offset <= buffer.size();
    }
    // A string with text must start at or after the header and end within the buffer. The length
    // is compared against the space left after the offset, so offset + length cannot overflow.
    if (s.offset < header || s.offset > buffer.size() || s.length > buffer.size() - s.offset) return false;
    util::ByteReader r(buffer);
    r.seek(s.offset);
    *out = r.utf16le(s.length / 2u);
    return r.ok();
}

DecodeStatus decode_logon(std::span<const std::uint8_t> buffer, std::uint32_t type, Request* out) {
    util::ByteReader r(buffer);
    // Skips the message type, which the caller has already read.
    r.skip(4);
    const CountedString domain = read_counted(r), user = read_counted(r), password = read_counted(r);
    // Reading the logon id makes ok() fail on a buffer shorter than the full 36-byte header.
    r.le64();  // logon id
    if (!r.ok()) return DecodeStatus::too_short;
    out->kind = type == kerb_interactive_logon ? RequestKind::interactive_logon : RequestKind::unlock_logon;
    out->message_type = type;
    if (!read_text(buffer, logon_header_size, domain, &out->domain) ||
        !read_text(buffer, logon_header_size, user, &out->user) ||
        !read_text(buffer, logon_header_size, password, &out->password))
        return DecodeStatus::bad_string;
    return DecodeStatus::ok;
}

DecodeStatus decode_change(std::span<const std::uint8_t> buffer, Request* out) {
    util::ByteReader r(buffer);
    r.skip(4);
    const CountedString domain = read_counted(r), account = read_counted(r), old_password = read_counted(r),
                        new_password = read_counted(r);
    // A nonzero byte means impersonating; the three bytes after it only pad the header to 40.
    const std::uint8_t impersonating = r.u8();
    r.skip(3);
    if (!r.ok()) return DecodeStatus::too_short;
    out->kind = RequestKind::change_password;
    out->message_type = kerb_change_password_message;
    out->impersonating = impersonating != 0;
    if (!read_text(buffer, change_header_size, domain, &out->domain) ||
        !read_text(buffer, change_header_size, account, &out->user) ||
        !read_text(buffer, change_header_size, old_password, &out->password) ||
        !read_text(buffer, change_header_size, new_password, &out->new_password))
        return DecodeStatus::bad_string;
    return DecodeStatus::ok;
}

}  // namespace

// Scrubs both passwords, however the request was decoded.
Request::~Request() {
    wipe(password);
    wipe(new_password);
}

DecodeStatus decode_request(std::span<const std::uint8_t> buffer, Request* out) {
    util::ByteReader r(buffer);
    const std::uint32_t type = r.le32();
    // Skips the first string's length and maximum length, so the next four bytes are its offset.
    r.skip(4);
    const std::uint32_t first_offset = r.le32();
    if (!r.ok()) return DecodeStatus::too_short;
    if (type == kerb_interactive_logon) return decode_logon(buffer, type, out);
    // Type 7 serves both an unlock logon and a change of password. Only a first offset of 36 is
    // read as an unlock; any other offset, including one for an empty string, is read as a change.
    if (type == kerb_workstation_unlock_logon && first_offset == logon_header_size)
        return decode_logon(buffer, type, out);
    if (type == kerb_change_password_message) return decode_change(buffer, out);
    return DecodeStatus::unknown_message_type;
}

const char* decode_status_text(DecodeStatus status) {
    switch (status) {
        case DecodeStatus::ok: return "decoded";
        case DecodeStatus::too_short: return "the buffer is shorter than its header";
        case DecodeStatus::unknown_message_type: return "unknown message type";
        case DecodeStatus::bad_string: return "a counted string lies outside the buffer";
    }
    return "?";
}

}  // namespace dvx::sim::lsa
