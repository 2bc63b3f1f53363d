// Shared between the error-text source files: the process-wide buffers and the system's text
// for a Windows error code.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "diag/error_text.h"

namespace dvx::diag::detail {

inline constexpr std::size_t driver_message_size = 1024;
inline constexpr std::size_t caller_text_size = 1024;

struct ErrorTextState {
    char text[error_text_size] = {};                   // the last-error text
    char driver_message[driver_message_size] = {};  // driver_message_text_static's result
};

ErrorTextState& error_text_state();

// FormatMessage(FROM_SYSTEM) for code; empty when the system has none. With trim, trailing CR
// and LF are removed from a text longer than two characters.
std::string system_text(std::uint32_t code, bool trim) noexcept;
void trim_line_end(std::string& text);

}  // namespace dvx::diag::detail
