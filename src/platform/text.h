// Text port: code-page conversions, the system's error texts and NT status mapping.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace dvx::platform {

inline constexpr std::uint32_t cp_acp = 0;

// MultiByteToWideChar / WideCharToMultiByte over whole texts. False when the code page is
// unknown or the text does not convert.
bool multibyte_to_wide(std::uint32_t code_page, std::string_view text, std::u16string* out);
bool wide_to_multibyte(std::uint32_t code_page, std::u16string_view text, std::string* out);

// FormatMessage(FROM_SYSTEM) for a Windows error code: the text with its trailing CR LF, as
// Windows gives it; false when the system has no text for the code.
bool system_error_text(std::uint32_t code, std::string* out);
// The text of an NT status from ntdll's message table; false when none.
bool ntstatus_text(std::uint32_t status, std::string* out);
// RtlNtStatusToDosError; false when ntdll or the function cannot be had.
bool rtl_ntstatus_to_dos_error(std::uint32_t status, std::uint32_t* dos_error);
// The message table of a driver file (its path); false with a Windows error when the file
// cannot be loaded, true with an empty text when it has no message for the code.
bool driver_file_message(std::string_view driver_path, std::uint32_t code, std::string* out,
                         std::uint32_t* error);

}  // namespace dvx::platform
