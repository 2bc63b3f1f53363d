// Queries through the low level command on an open driver handle: token state, the token's
// user id and serial number, the single sign-on data area, authentication mode, re-authentication
// and active policies. Each returns true on success and leaves the sub-function status in the
// low-level status triple.
#pragma once
#include <cstdint>

#include "platform/types.h"

namespace dvx::driver {

inline constexpr std::uint32_t sso_data_max = 1024;
inline constexpr std::uint32_t sso_operation_read = 0;
inline constexpr std::uint32_t sso_operation_write = 1;
inline constexpr std::uint32_t policy_disable_screen_lock = 21;

bool get_smart_card_status(platform::Handle handle, std::uint32_t* out);
// 16 bytes, not terminated.
bool get_user_id_by_token(platform::Handle handle, char* out);
bool get_serial_number(platform::Handle handle, std::uint8_t* first, std::uint8_t* second);
// Reads into or writes from `buffer` (`length` bytes, at most 1024).
bool access_sso_data(platform::Handle handle, std::uint32_t operation, std::uint32_t parameter, void* buffer,
                     std::uint32_t length);
bool get_authentication_mode(platform::Handle handle, std::uint32_t* out);
bool re_authenticate(platform::Handle handle, const char* password, std::uint32_t* status);
bool report_active_policy(platform::Handle handle, std::uint32_t policy_number, std::uint32_t* value);

}  // namespace dvx::driver
