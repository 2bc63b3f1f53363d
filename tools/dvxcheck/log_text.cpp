/*
 * Converts the log's text to UTF-8 and shows it. utf8_from_log_bytes walks the bytes with
 * utf8_sequence, keeping each valid sequence and reading any other byte through cp1252; shown_text
 * walks the UTF-8 the same way and writes control and format characters as escapes. append_utf8
 * encodes for both.
 */
#include "log_text.h"

namespace dvxcheck {
namespace {

// Windows-1252's characters for the bytes 0x80 to 0x9F; 0 where the code page has none.
constexpr std::uint16_t cp1252_high[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

std::uint32_t cp1252(unsigned char byte) {
    // Outside 0x80 to 0x9F a byte is its own code point; an empty table slot falls back to the
    // byte too.
    if (byte < 0x80 || byte > 0x9F) return byte;
    const std::uint16_t c = cp1252_high[byte - 0x80];
    return c != 0 ? c : byte;
}

// The length of the valid UTF-8 sequence at the start of `s` and its code point; 0 when the
// first byte does not start one (overlong forms and surrogates are not valid).
std::size_t utf8_sequence(std::string_view s, std::uint32_t& code_point) {
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char first = b(0);
    std::size_t length = 0;
    std::uint32_t value = 0;
    std::uint32_t least = 0;
    if (first < 0x80) {
        code_point = first;
        return 1;
    } else if (first >= 0xC2 && first <= 0xDF) {
        length = 2, value = first & 0x1Fu, least = 0x80;
    } else if (first >= 0xE0 && first <= 0xEF) {
        length = 3, value = first & 0x0Fu, least = 0x800;
    } else if (first >= 0xF0 && first <= 0xF4) {
        length = 4, value = first & 0x07u, least = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut by the end of `s` counts as invalid, so its lead byte is read as one 8-bit
    // character.
    if (s.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((b(i) & 0xC0) != 0x80) return 0;
        value = value << 6 | (b(i) & 0x3Fu);
    }
    // E.g. C3 A9 gives (0x03 << 6) | 0x29 = 0xE9 and is kept; E0 80 80 gives 0, below 0x800, and
    // is refused.
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    code_point = value;
    return length;
}

bool escaped(std::uint32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xAD || c == 0x061C || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x2069) || c == 0xFEFF ||
           (c >= 0xFFF9 && c <= 0xFFFB);
}

void append_escape(std::string& out, std::uint32_t c) {
    static constexpr char digits[] = "0123456789ABCDEF";
    out += "<U+";
    // Four hex digits up to U+FFFF, six above: U+202E is written <U+202E>.
    for (int shift = c > 0xFFFF ? 20 : 12; shift >= 0; shift -= 4) out += digits[(c >> shift) & 0xF];
    out += '>';
}

}  // namespace

void append_utf8(std::string& out, std::uint32_t c) {
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string utf8_from_log_bytes(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        std::uint32_t c = 0;
        std::size_t n = utf8_sequence(bytes, c);
        if (n == 0) {
            // E.g. a lone 0xE9 lacks the two continuation bytes its lead promises, so it is read
            // as U+00E9 and written C3 A9.
            c = cp1252(static_cast<unsigned char>(bytes[0]));
            n = 1;
        }
        if (c < 0x80) out += static_cast<char>(c);
        else append_utf8(out, c);
        bytes.remove_prefix(n);
    }
    return out;
}

std::string shown_text(std::string_view text, std::size_t limit) {
    std::string out;
    std::size_t taken = 0;
    // limit counts bytes taken from `text`, not bytes written: an escape writes more than the
    // character it replaces.
    while (taken < text.size() && taken < limit) {
        std::uint32_t c = 0;
        std::size_t n = utf8_sequence(text.substr(taken), c);
        if (n == 0) c = 0xFFFD, n = 1;  // never from utf8_from_log_bytes; kept safe all the same
        // A character that would cross the limit is left out whole, so the cut falls on a
        // character's start.
        if (taken + n > limit) break;
        if (escaped(c)) append_escape(out, c);
        else if (c == 0xFFFD && n == 1) append_utf8(out, c);
        else out.append(text.substr(taken, n));
        taken += n;
    }
    return out;
}

}  // namespace dvxcheck
