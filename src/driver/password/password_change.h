// Changing the pre-boot password of the logged-on user: the two driver generations (generation 4
// with 16-character passwords, generation 5 onwards with 32), the change through the token
// (low-level sub function 26) on the token editions, and the driver's word on whether the user
// may change the password at all (the change strategy byte, and the password-change record of
// sub function 27 on "Bastion" and "Roamer").
//
// Passwords travel only inside the request block or a fixed input buffer, both zero-filled when
// they go out of scope; none is ever logged.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/types.h"

namespace dvx::driver {

// Characters of a password that each request carries; a longer password is cut to them.
inline constexpr std::size_t v4_password_length = 16;
inline constexpr std::size_t v5_password_length = 32;
inline constexpr std::size_t token_password_length = 16;

// Sub-function statuses of the token's change.
inline constexpr std::uint32_t token_status_recently_used = 0x8041;
inline constexpr std::uint32_t token_status_same_password = 0x8042;
inline constexpr std::uint32_t token_status_too_short = 0x8044;
inline constexpr std::uint32_t token_status_too_long = 0x8045;
inline constexpr std::uint32_t token_status_no_permission = 0x8046;
inline constexpr std::uint32_t token_status_wrong_password = 0x03006300;

// The record of sub function 27.
inline constexpr std::size_t password_change_info_size = 20;

// Both change the password of `user_id` from `old_password` to `new_password` (null reads as
// empty). Result values 1 and 2 and the driver status are handed out whatever happened (each
// output may be null); the result is the Windows error, else the driver status, else 0.
std::uint32_t change_password_v4(const char* user_id, const char* old_password, const char* new_password,
                                 std::uint32_t* result1, std::uint32_t* result2, std::uint32_t* driver_status,
                                 std::uint32_t* windows_error);
std::uint32_t change_password_v5(const char* user_id, const char* old_password, const char* new_password,
                                 std::uint32_t* result1, std::uint32_t* result2, std::uint32_t* driver_status,
                                 std::uint32_t* windows_error);

// The change through the token on an open driver handle. `sub_status` (may be null) receives the
// sub-function status; a failure leaves the sentence for it in the last-error text.
bool change_password_by_token(platform::Handle handle, const char* old_password, const char* new_password,
                              std::uint32_t* sub_status);

// The text that a sub-function status of the token's change stands for ("" for 0).
const char* token_change_status_text(std::uint32_t sub_status);

// The change strategy byte; the result is the Windows error, the driver status or 0.
std::uint32_t get_password_change_strategy(std::uint8_t* out);

// The 20-byte password-change record of the logged-on user (sub function 27), zeroed first.
bool get_password_change_info(platform::Handle handle, std::span<std::uint8_t, password_change_info_size> out);

// Whether the driver lets the user change the password: bit 0x02 of the strategy byte clear
// ("Software"), bit 0 of the record's first 32-bit word clear ("Bastion", "Roamer").
bool strategy_allows_change(std::uint8_t strategy);
bool change_info_allows_change(std::span<const std::uint8_t, password_change_info_size> info);

}  // namespace dvx::driver
