// Encryption with the security driver's application key (the stored credential, the SSO
// store). The output is as long as the input; size must be a multiple of 8.
#pragma once
#include <cstdint>

namespace dvx::driver {

// 0 on success, else a Windows error or driver status (never 0 on failure: without the driver
// nothing passes for encrypted). On failure out is zeroed: callers must store nothing.
std::uint32_t encrypt_with_application_key(const std::uint8_t* data, std::uint32_t size, std::uint8_t* out,
                                           std::uint32_t out_size);
std::uint32_t decrypt_with_application_key(const std::uint8_t* data, std::uint32_t size, std::uint8_t* out,
                                           std::uint32_t out_size);

}  // namespace dvx::driver
