// Composing the last-error text the way the token layers report: a sentence appended (with the
// system text of a Windows error), or put in front of what is there.
#pragma once
#include <cstdint>
#include <string>

#include "diag/error_text.h"
#include "diag/format.h"

namespace dvx::token {

inline constexpr std::size_t token_text_size = 1024;

// Appends the formatted sentence, then the system text of `windows_error` (none for 0).
template <class... A>
void append_error(std::uint32_t windows_error, const char* format, const A&... a) {
    const std::string text = diag::format_string(token_text_size, format, a...);
    diag::add_system_error_text(windows_error, diag::error_text_is_empty() ? "%s" : " %s", text);
}

// Appends only when the error text is still empty (a clean-up step after a failure).
template <class... A>
void append_error_if_empty(std::uint32_t windows_error, const char* format, const A&... a) {
    if (diag::error_text_is_empty()) append_error(windows_error, format, a...);
}

}  // namespace dvx::token
