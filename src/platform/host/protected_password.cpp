/*
 * Turns a password into a reversible text form and back again. Each UTF-16 unit is XOR-ed with a
 * mask derived from its position and written as four upper-case hex digits after protected_marker.
 * unprotect_password reads the digits back in groups of four and applies the same mask, which
 * undoes protect_password.
 */
#include "platform/host/protected_password.h"

namespace dvx::host {

namespace {

// Mixes each unit with its position so that equal characters do not look equal.
constexpr std::uint16_t machine_key = 0xA55A;

char16_t hex_digit(unsigned v) { return static_cast<char16_t>(v < 10 ? u'0' + v : u'A' + (v - 10)); }

// Only upper-case digits are accepted, matching what hex_digit writes, so lower-case hex makes
// unprotect_password fail.
int hex_value(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

std::uint16_t mix(std::size_t i) { return static_cast<std::uint16_t>(machine_key ^ (i * 0x3141u)); }

}  // namespace

bool is_protected_password(std::u16string_view text) {
    // A 3-unit password yields the marker plus 12 digits; the marker alone is the protected form
    // of an empty password.
    return text.substr(0, protected_marker.size()) == protected_marker &&
           (text.size() - protected_marker.size()) % 4 == 0;
}

std::u16string protect_password(std::u16string_view password) {
    std::u16string out(protected_marker);
    out.reserve(protected_marker.size() + 4 * password.size());
    for (std::size_t i = 0; i < password.size(); ++i) {
        const auto v = static_cast<std::uint16_t>(password[i] ^ mix(i));
        for (int shift = 12; shift >= 0; shift -= 4) out.push_back(hex_digit((v >> shift) & 0xFu));
    }
    return out;
}

std::optional<std::u16string> unprotect_password(std::u16string_view text) {
    if (!is_protected_password(text)) return std::nullopt;
    const std::u16string_view digits = text.substr(protected_marker.size());
    std::u16string out;
    out.reserve(digits.size() / 4);
    for (std::size_t i = 0; i < digits.size() / 4; ++i) {
        unsigned v = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const int d = hex_value(digits[4 * i + k]);
            if (d < 0) return std::nullopt;
            v = (v << 4) | static_cast<unsigned>(d);
        }
        out.push_back(static_cast<char16_t>(v ^ mix(i)));
    }
    return out;
}

}  // namespace dvx::host
