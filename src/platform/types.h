// Basic types shared by every platform port.
#pragma once
#include <cstdint>

namespace dvx::platform {

// An opaque handle of the operating system (file, device, registry key, module).
using Handle = std::uintptr_t;
inline constexpr Handle invalid_handle = ~Handle{0};

// Windows error codes the product names.
enum : std::uint32_t {
    error_success = 0,
    error_file_not_found = 2,
    error_path_not_found = 3,
    error_access_denied = 5,
    error_invalid_handle = 6,
    error_not_enough_memory = 8,
    error_sharing_violation = 32,
    error_not_supported = 50,
    error_invalid_parameter = 87,
    error_insufficient_buffer = 122,
    error_more_data = 234,
    error_no_more_items = 259,
    error_mr_mid_not_found = 317,
    error_invalid_function = 1,
    error_already_exists = 183,
    error_proc_not_found = 127,
    error_mod_not_found = 126,
};

}  // namespace dvx::platform
