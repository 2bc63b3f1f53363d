/*
 * Builds and parses the plain credential record, in which user, password and domain each follow as
 * a length-prefixed UTF-16 text. The build zeroes all of `out` before writing, so whatever the
 * texts do not fill stays zero. The reader empties every output first, and again when the record
 * is cut short, so a broken record never leaves part of a text behind.
 */
#include "logon/credential_record.h"

#include <algorithm>

#include "util/byte_cursor.h"
#include "util/wipe.h"

namespace dvx::logon {

namespace {

void empty(TextOut out) {
    if (!out.text || out.bytes < sizeof(char16_t)) return;
    // Wipes only whole char16_t units. With bytes = 7, the first 6 bytes (three characters) are
    // cleared.
    util::secure_wipe(out.text, out.bytes - out.bytes % sizeof(char16_t));
}

}  // namespace

std::uint64_t encrypted_credential_size(std::size_t user_chars, std::size_t password_chars,
                                        std::size_t domain_chars) {
    const std::uint64_t plain = 2 * (static_cast<std::uint64_t>(user_chars) + password_chars + domain_chars) + 76;
    // Example: 4 + 8 + 0 characters gives plain = 2×12 + 76 = 100. Rounding down gives 96, plus 32
    // gives 128. The result is always a multiple of 32 and 1 to 32 bytes above plain.
    return (plain & ~std::uint64_t{31}) + 32;
}

bool build_credential_record(std::u16string_view user, std::u16string_view password, std::u16string_view domain,
                             std::span<std::uint8_t> out) {
    std::fill(out.begin(), out.end(), std::uint8_t{0});
    for (auto text : {user, password, domain})
        if (text.size() > credential_text_max) return false;
    // Three 2-byte lengths plus each text with its terminator. For "ab", "c" and "" this is 6 +
    // (2+1+0+3)×2 = 18 bytes.
    const std::size_t needed = std::size_t{3} * 2 + (user.size() + password.size() + domain.size() + 3) * sizeof(char16_t);
    if (needed > out.size()) return false;
    util::ByteWriter w(out);
    w.counted_utf16z(user).counted_utf16z(password).counted_utf16z(domain);
    return w.ok();
}

bool read_credential_record(std::span<const std::uint8_t> record, TextOut user, TextOut password, TextOut domain) {
    const TextOut outputs[3] = {user, password, domain};
    for (const auto& out : outputs) empty(out);
    util::ByteReader r(record);
    for (const auto& out : outputs) {
        util::ByteReader field(r.counted_bytes());
        if (r.failed()) {
            for (const auto& o : outputs) empty(o);
            return false;
        }
        const std::size_t length = field.size();
        const std::size_t chars = length / sizeof(char16_t);
        // A field of 0 or 1 byte gives chars = 0 and leaves the output empty. A field longer than
        // the buffer is skipped, but the walk goes on and can still return true.
        if (out.text && chars != 0 && length <= out.bytes) {
            for (std::size_t i = 0; i < chars; ++i) out.text[i] = static_cast<char16_t>(field.le16());
            out.text[chars - 1] = u'\0';  // the record's terminator, whatever it held
        }
    }
    return true;
}

}  // namespace dvx::logon
