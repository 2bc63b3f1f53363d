// Queries about the machine and the logged-on user on a plain driver handle: the platform
// edition, the case-conversion setting and the predicates built on it, a password check and
// the enrolled fingerprint data.
#pragma once
#include <cstdint>

namespace dvx::driver {

// The 16-character edition name ("Software", "E-Tessera", "BIO", "Bastion", "Roamer",
// "Unknown"); empty when the query failed. Points to a process-wide buffer.
const char* get_platform_name();

std::uint32_t get_case_conversion(std::uint32_t* direction, std::uint32_t* user_id_converted,
                                  std::uint32_t* password_converted);

bool password_to_lower();
bool password_to_upper();
bool user_id_to_lower();
bool user_id_to_upper();

// 0 when the driver accepts the password for the pre-boot user, else a Windows error or status.
std::uint32_t verify_password(const char* password);

// `size`: in, the capacity of `buffer` (which may be null for a size query); out, the size of
// the data (the size needed with status 0xC0000023).
std::uint32_t load_fingerprint_data(void* buffer, std::uint32_t* size);

}  // namespace dvx::driver
