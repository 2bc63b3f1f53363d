// The low-level layer: requests that report into the low-level status triple, the security
// process id obtained for one command, and the low level command envelope.
#pragma once
#include <cstdint>

#include "driver/transport/request_block.h"
#include "platform/types.h"

namespace dvx::driver {

// Low-level sub functions.
inline constexpr std::uint32_t sub_supported_algorithms = 8;
inline constexpr std::uint32_t sub_authentication_mode = 16;
inline constexpr std::uint32_t sub_re_authenticate = 19;
inline constexpr std::uint32_t sub_re_authenticate_other = 20;
inline constexpr std::uint32_t sub_active_policies = 25;
inline constexpr std::uint32_t sub_change_password = 26;
inline constexpr std::uint32_t sub_password_change_info = 27;
inline constexpr std::uint32_t sub_user_id = 28;
inline constexpr std::uint32_t sub_sso_data = 29;
inline constexpr std::uint32_t sub_serial_number = 30;
inline constexpr std::uint32_t sub_smart_card_status = 256;

// Clears the triple and sends the block; a failed DeviceIoControl is recorded in the triple and
// the last-error text, and left as the thread's last error.
bool send_request(platform::Handle handle, qrvsec_req& block);

bool request_security_pid(platform::Handle handle, std::uint32_t* pid);
bool release_security_pid(platform::Handle handle, std::uint32_t pid);

// Runs one sub function under a security pid of its own. `output_length` is read as the
// capacity of `output` (null or 0: no output) and written back with the length the driver
// produced, which can exceed the capacity: a caller that uses it must bound it by the capacity.
// `input`/`output` may be null when their lengths are 0.
bool low_level_command(platform::Handle handle, std::uint32_t sub_function, std::uint32_t* sub_status,
                       std::uint32_t input_length, const void* input, std::uint32_t* output_length, void* output);

}  // namespace dvx::driver
