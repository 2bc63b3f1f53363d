// The stored credential: the Windows user, password and domain of the last logon, kept only
// encrypted with the driver's application key, in a process-wide cache of 1024 bytes.
#pragma once
#include <cstdint>

namespace dvx::logon {

// Builds the record, encrypts it and caches it (an encrypted record longer than the cache is
// cut to 1024 bytes). 0 on success. Without the driver, or when the encryption fails, nothing
// is cached (an earlier credential is forgotten too) and the result is non-zero.
std::uint32_t save_credential(const char16_t* user, const char16_t* password, const char16_t* domain);

// Empties the three buffers (sizes in bytes; callers use 1024, 512 and 512), then fills them
// from the cache. 1 when a whole record was loaded, else 0 with all three empty.
int load_credential(char16_t* user, std::uint32_t user_bytes, char16_t* password, std::uint32_t password_bytes,
                    char16_t* domain, std::uint32_t domain_bytes);

}  // namespace dvx::logon
