// The accounts in the registry: HKLM "Software\Brenhold\Credential Provider[\<pre-boot user>]",
// value "Accounts" (REG_BINARY), the whole blob encrypted with the driver's application key.
#pragma once
#include <cstdint>
#include <string>

namespace dvx::sso {

inline constexpr const char* sso_value_name = "Accounts";

// The key that holds the accounts of the pre-boot user (see sso_registry.cpp for the name).
std::string sso_registry_key();

std::uint32_t load_sso_from_registry(std::uint8_t* blob, std::uint32_t size);
// Writes nothing unless the encryption succeeded: the stored value then stays as it was.
std::uint32_t save_sso_to_registry(const std::uint8_t* blob, std::uint32_t size);

}  // namespace dvx::sso
