// Code-page conversions by the system language, over the platform's text port, with the cut
// at the buffer's end made on a character boundary.
#include "diag/text_convert.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/process.h"
#include "platform/text.h"

namespace dvx::diag {

namespace {

// system_code_page picks this when the low byte of the system language id is 0x11.
constexpr std::uint32_t japanese_code_page = 932;
constexpr std::size_t static_buffer_size = 1024;

// The static results of to_wide_static / to_ansi_static, one buffer per form.
struct StaticBuffers {
    // Row 0 serves the plain forms and row 1 the _2 forms, so each form keeps its last result
    // until that same form is called again.
    char16_t wide[2][static_buffer_size];
    char ansi[2][static_buffer_size];
};
StaticBuffers g_buffers{};

// A unit from 0xD800 to 0xDBFF opens a surrogate pair; put_wide uses it to avoid cutting a pair in
// half.
bool is_high_surrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low_surrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Whole text first; when the port refuses it, character by character: the shortest run of
// bytes (up to four) that converts is one character, a byte that starts none becomes U+FFFD.
bool decode(std::uint32_t code_page, std::string_view text, std::u16string* out) {
    // Fast path: the whole text in one call; the slower loop below runs only when the port refuses
    // it.
    if (platform::multibyte_to_wide(code_page, text, out)) return true;
    std::u16string probe;
    // If even "A" fails, the code page itself is unusable rather than the text, so the caller gets
    // false instead of a string of U+FFFD.
    if (!platform::multibyte_to_wide(code_page, "A", &probe)) return false;  // unknown code page
    out->clear();
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t used = 0;
        std::u16string piece;
        // Lengths 1 to 4 are tried in turn; for a two-byte character of 932 whose lead byte alone
        // is refused, n = 2 converts and used becomes 2.
        for (std::size_t n = 1; n <= 4 && pos + n <= text.size(); ++n) {
            // An empty result counts as no conversion, so n keeps growing.
            if (platform::multibyte_to_wide(code_page, text.substr(pos, n), &piece) && !piece.empty()) {
                used = n;
                break;
            }
        }
        // No run of up to four bytes converted: U+FFFD stands for one byte and the loop moves on,
        // so pos always advances.
        if (used == 0) {
            out->push_back(u'\xFFFD');
            used = 1;
        } else {
            out->append(piece);
        }
        pos += used;
    }
    return true;
}

// Returns the count with the terminator when the text fits, else writes a cut text and returns 0.
std::size_t put_wide(std::u16string_view text, char16_t* out, std::size_t capacity) {
    if (text.size() < capacity) {
        std::copy(text.begin(), text.end(), out);
        out[text.size()] = 0;
        return text.size() + 1;
    }
    // Example: capacity 4 and a 5-unit text give n = 3; if text[2] is a high surrogate n drops to
    // 2, so out holds 2 units and a terminator.
    std::size_t n = capacity - 1;
    // The n > 0 test covers capacity 1, where only the terminator fits.
    if (n > 0 && is_high_surrogate(text[n - 1])) --n;  // never split a surrogate pair
    std::copy_n(text.begin(), n, out);
    out[n] = 0;
    return 0;
}

}  // namespace

std::size_t code_page_to_wide(std::uint32_t code_page, std::string_view text, char16_t* out,
                              std::size_t capacity) {
    if (out == nullptr || capacity == 0) return 0;
    std::u16string wide;
    // For an unusable code page the output is left empty and 0 returned.
    if (!decode(code_page, text, &wide)) {
        out[0] = 0;
        return 0;
    }
    return put_wide(wide, out, capacity);
}

std::size_t wide_to_code_page(std::uint32_t code_page, std::u16string_view text, char* out,
                              std::size_t capacity) {
    if (out == nullptr || capacity == 0) return 0;
    std::string whole;
    // The whole conversion is used only if it fits with its terminator (size < capacity);
    // otherwise the loop below makes the cut.
    if (platform::wide_to_multibyte(code_page, text, &whole) && whole.size() < capacity) {
        std::memcpy(out, whole.data(), whole.size());
        out[whole.size()] = 0;
        return whole.size() + 1;
    }
    std::string probe;
    if (!platform::wide_to_multibyte(code_page, u"A", &probe)) {  // unknown code page
        out[0] = 0;
        return 0;
    }
    // Character by character, so that the cut falls between characters (a double-byte
    // character of 932 stays whole) and a character the code page lacks becomes '?'.
    std::size_t length = 0;
    for (std::size_t i = 0; i < text.size();) {
        // A valid surrogate pair is converted as one character; a lone surrogate goes alone.
        const std::size_t n =
            is_high_surrogate(text[i]) && i + 1 < text.size() && is_low_surrogate(text[i + 1]) ? 2 : 1;
        std::string piece;
        if (!platform::wide_to_multibyte(code_page, text.substr(i, n), &piece) || piece.empty()) piece.assign(1, '?');
        // >= keeps a byte for the terminator: with capacity 5, length 3 and a two-byte piece, 5 >=
        // 5 stops, out[3] = 0 and 0 is returned.
        if (length + piece.size() >= capacity) {
            out[length] = 0;
            return 0;
        }
        std::memcpy(out + length, piece.data(), piece.size());
        length += piece.size();
        i += n;
    }
    out[length] = 0;
    return length + 1;
}

std::size_t widen_bytes(std::string_view text, char16_t* out, std::size_t capacity) {
    if (out == nullptr || capacity == 0) return 0;
    // Each byte is zero-extended, so 0xE9 becomes U+00E9; a cut text returns 0 after writing
    // capacity - 1 units.
    const std::size_t n = std::min(text.size(), capacity - 1);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(text[i]);
    out[n] = 0;
    return n == text.size() ? n + 1 : 0;
}

std::uint32_t system_code_page() {
    return (platform::system_default_language_id() & 0xFF) == 0x11 ? japanese_code_page : platform::cp_acp;
}

std::size_t to_wide_by_system_cp(const char* text, char16_t* buffer, std::size_t size) {
    // size is in bytes; a size of 1 gives capacity 0, so nothing is written.
    const std::size_t capacity = size / sizeof(char16_t);
    if (buffer == nullptr || capacity == 0) return 0;
    if (text == nullptr) {
        buffer[0] = 0;
        return 0;
    }
    return code_page_to_wide(system_code_page(), text, buffer, capacity);
}

std::size_t to_ansi_by_system_cp(const char16_t* text, char* buffer, std::size_t size) {
    if (buffer == nullptr || size == 0) return 0;
    if (text == nullptr) {
        buffer[0] = 0;
        return 0;
    }
    return wide_to_code_page(system_code_page(), text, buffer, size);
}

namespace {

const char16_t* wide_static(int which, const char* text) {
    char16_t* buffer = g_buffers.wide[which];
    // The buffer is emptied so that no part of an earlier, longer result remains after the new
    // text's terminator.
    std::fill_n(buffer, static_buffer_size, u'\0');
    // A byte count is passed because to_wide_by_system_cp divides it by sizeof(char16_t).
    to_wide_by_system_cp(text, buffer, static_buffer_size * sizeof(char16_t));
    return buffer;
}

const char* ansi_static(int which, const char16_t* text) {
    char* buffer = g_buffers.ansi[which];
    std::fill_n(buffer, static_buffer_size, '\0');
    to_ansi_by_system_cp(text, buffer, static_buffer_size);
    return buffer;
}

}  // namespace

const char16_t* to_wide_static(const char* text) { return wide_static(0, text); }
const char16_t* to_wide_static_2(const char* text) { return wide_static(1, text); }
const char* to_ansi_static(const char16_t* text) { return ansi_static(0, text); }
const char* to_ansi_static_2(const char16_t* text) { return ansi_static(1, text); }

}  // namespace dvx::diag
