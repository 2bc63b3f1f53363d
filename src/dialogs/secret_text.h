// Conversion of a typed secret from UTF-16 to the system's 8-bit code page without leaving a
// copy behind: the one working copy is zero-filled before it is freed.
#pragma once
#include <cstddef>

namespace dvx::dialogs {

// text into out (size bytes, terminated); a text longer than size - 1 bytes is cut there, as
// GetDlgItemTextA cuts it. An unconvertible text leaves out empty.
void secret_to_ansi(const char16_t* text, char* out, std::size_t size);

}  // namespace dvx::dialogs
