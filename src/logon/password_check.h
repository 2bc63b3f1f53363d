// Checking a typed Dorvanix password: against the security driver (a newer driver verifies it
// itself; an older one hands out the logon verifier, which is recomputed here through the
// driver's one-way function), and per edition with the failures shown to the user.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace dvx::logon {

// The status of a wrong password on the verifier path (ERROR_INVALID_PASSWORD).
inline constexpr std::uint32_t status_wrong_password = 86;
inline constexpr std::size_t verifier_buffer_size = 64;

// The longest Dorvanix password: 32 characters with a newer driver (one that names the user
// through get_user_id), else 16.
std::size_t max_dorvanix_password_length();

// The older driver's padded password: a password of 64 bytes or more cut to 63, a shorter one
// repeated end to end until at least 16 bytes are filled, the rest zero. An empty password
// leaves the buffer zero.
void pad_verifier_password(const char* password, std::array<std::uint8_t, verifier_buffer_size>& out);

// 0 when the driver (or the verifier) accepts the password, else the status.
std::uint32_t check_password_with_driver(const char* password);

// The edition's check of the pre-boot password: 0 when correct, else the status. With
// `report`, a failure is shown to the user.
std::uint32_t check_preboot_password(const char* password, int report);

// The token editions' own paths (a check through the token, a change through the token or the
// driver's token commands) are plugged in here by the module when it binds the layers at load;
// while an entry is null the edition's path is not available and the operation fails.
struct TokenPasswordPaths {
    std::uint32_t (*check)(const char* password, int report);
    int (*change)(const char* old_password, const char* new_password, int report);
};
TokenPasswordPaths& token_password_paths();

}  // namespace dvx::logon
