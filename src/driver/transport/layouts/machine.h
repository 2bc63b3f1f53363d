// The machine queries: platform name, case conversion, password verification, fingerprint data.
#pragma once
#include <cstddef>

namespace dvx::driver::machine_layout {
// QRVSEC_GET_PLATFORM_NAME
inline constexpr std::size_t platform_name = 8;
// QRVSEC_GET_CASE_CONVERSION
inline constexpr std::size_t case_direction = 8;
inline constexpr std::size_t case_user_id = 12;
inline constexpr std::size_t case_password = 16;
// QRVSEC_VERIFY_PASSWORD
inline constexpr std::size_t verify_user = 8;
inline constexpr std::size_t verify_user_length = 12;
inline constexpr std::size_t verify_password = 16;
inline constexpr std::size_t verify_password_length = 20;
// QRVSEC_LOAD_FINGERPRINT_DATA
inline constexpr std::size_t fingerprint_buffer = 8;
inline constexpr std::size_t fingerprint_size = 12;  // capacity in, bytes out
}  // namespace dvx::driver::machine_layout
