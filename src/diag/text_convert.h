// Conversions between 8-bit text and UTF-16 by the code page of the system language: 932 on a
// Japanese system, the ANSI code page (CP_ACP) everywhere else.
//
// Every conversion stops at its buffer: a text that does not fit is cut at the last whole
// character that fits, the result is always terminated, and the counting forms report 0 for
// it, as Windows reports a buffer that is too small. A character the code page lacks becomes
// '?' (to 8-bit) or U+FFFD (to UTF-16).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace dvx::diag {

// 932 when the low byte of the system default language id is 0x11 (Japanese), else 0 (CP_ACP).
std::uint32_t system_code_page();

// text into buffer (size in bytes); the number of UTF-16 units written with the terminator, or
// 0 when text is null, the buffer holds no character or the text had to be cut.
std::size_t to_wide_by_system_cp(const char* text, char16_t* buffer, std::size_t size);
// The same into an array, without a count.
template <std::size_t N>
void to_wide_by_system_cp(const char* text, char16_t (&buffer)[N]) {
    (void)to_wide_by_system_cp(text, buffer, sizeof buffer);
}

// text into buffer (size in bytes); the number of bytes written with the terminator, or 0 when
// text is null, the buffer is empty or the text had to be cut.
std::size_t to_ansi_by_system_cp(const char16_t* text, char* buffer, std::size_t size);
template <std::size_t N>
void to_ansi_by_system_cp(const char16_t* text, char (&buffer)[N]) {
    (void)to_ansi_by_system_cp(text, buffer, sizeof buffer);
}

// text converted into a static 1024-character buffer, emptied first. The two forms have a
// buffer each, so that two results can be held at once.
const char16_t* to_wide_static(const char* text);
const char16_t* to_wide_static_2(const char* text);

// text converted into a static 1024-byte buffer, emptied first; likewise two forms.
const char* to_ansi_static(const char16_t* text);
const char* to_ansi_static_2(const char16_t* text);

// Building blocks shared with the catalogue. capacity counts units with the terminator; the
// result is the count written with the terminator, 0 when the text was cut or capacity is 0.
std::size_t code_page_to_wide(std::uint32_t code_page, std::string_view text, char16_t* out,
                              std::size_t capacity);
std::size_t wide_to_code_page(std::uint32_t code_page, std::u16string_view text, char* out,
                              std::size_t capacity);
// Each byte widened to the UTF-16 unit of the same value (the "%S" rendering).
std::size_t widen_bytes(std::string_view text, char16_t* out, std::size_t capacity);

}  // namespace dvx::diag
