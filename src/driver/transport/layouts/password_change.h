// The password change commands of both driver generations and the change strategy query.
#pragma once
#include <cstddef>

namespace dvx::driver::password_change_layout {
// Both change requests start with the user id: 16 characters and a terminator.
inline constexpr std::size_t user_id = 8;
inline constexpr std::size_t old_password = 25;
// QRVSEC_CHANGE_PASSWORD_V4 (16-character passwords)
namespace v4 {
inline constexpr std::size_t new_password = 42;
inline constexpr std::size_t result1 = 59;
inline constexpr std::size_t result2 = 63;
}  // namespace v4
// QRVSEC_CHANGE_PASSWORD (32-character passwords)
namespace v5 {
inline constexpr std::size_t new_password = 58;
inline constexpr std::size_t result1 = 91;
inline constexpr std::size_t result2 = 95;
}  // namespace v5
// QRVSEC_GET_PASSWORD_CHANGE_STRATEGY
inline constexpr std::size_t strategy = 8;  // u8
}  // namespace dvx::driver::password_change_layout
