#include "logon/credential_record.h"

#include <algorithm>

#include "util/bytes.h"
#include "util/wipe.h"

namespace dvx::logon {

namespace {

void empty(TextOut out) {
    if (!out.text || out.bytes < sizeof(char16_t)) return;
    util::secure_wipe(out.text, out.bytes - out.bytes % sizeof(char16_t));
}

// Writes one length field and text at `at`; returns the offset after it.
std::size_t put_text(std::span<std::uint8_t> out, std::size_t at, std::u16string_view text) {
    const std::size_t bytes = (text.size() + 1) * sizeof(char16_t);
    util::store_le16(out.data() + at, static_cast<std::uint16_t>(bytes));
    at += 2;
    for (char16_t c : text) {
        util::store_le16(out.data() + at, c);
        at += 2;
    }
    return at + 2;  // the terminator is already zero
}

}  // namespace

std::uint64_t encrypted_credential_size(std::size_t user_chars, std::size_t password_chars,
                                        std::size_t domain_chars) {
    const std::uint64_t plain = 2 * (static_cast<std::uint64_t>(user_chars) + password_chars + domain_chars) + 76;
    return (plain & ~std::uint64_t{31}) + 32;
}

bool build_credential_record(std::u16string_view user, std::u16string_view password, std::u16string_view domain,
                             std::span<std::uint8_t> out) {
    std::fill(out.begin(), out.end(), std::uint8_t{0});
    for (auto text : {user, password, domain})
        if (text.size() > credential_text_max) return false;
    const std::size_t needed = 3 * 2 + (user.size() + password.size() + domain.size() + 3) * sizeof(char16_t);
    if (needed > out.size()) return false;
    std::size_t at = put_text(out, 0, user);
    at = put_text(out, at, password);
    put_text(out, at, domain);
    return true;
}

bool read_credential_record(std::span<const std::uint8_t> record, TextOut user, TextOut password, TextOut domain) {
    const TextOut outputs[3] = {user, password, domain};
    for (const auto& out : outputs) empty(out);
    std::size_t at = 0;
    for (const auto& out : outputs) {
        if (record.size() < 2 || at > record.size() - 2) {
            for (const auto& o : outputs) empty(o);
            return false;
        }
        const std::size_t length = util::load_le16(record.data() + at);
        at += 2;
        if (length > record.size() - at) {
            for (const auto& o : outputs) empty(o);
            return false;
        }
        const std::size_t chars = length / sizeof(char16_t);
        if (out.text && chars != 0 && length <= out.bytes) {
            for (std::size_t i = 0; i < chars; ++i) out.text[i] = util::load_le16(record.data() + at + 2 * i);
            out.text[chars - 1] = u'\0';  // the record's terminator, whatever it held
        }
        at += length;
    }
    return true;
}

}  // namespace dvx::logon
