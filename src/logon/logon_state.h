// Process-wide state of the logon layer, kept in one place: the encrypted stored-credential
// cache, the default-user cache and the pre-boot user id. Driven from one thread at a time,
// not locked.
#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace dvx::logon {

inline constexpr std::uint32_t credential_cache_size = 1024;
inline constexpr std::size_t preboot_user_id_size = 64;

struct LogonState {
    // The last logon's credential record, encrypted with the application key; size 0 = none.
    std::array<std::uint8_t, credential_cache_size> credential{};
    std::uint32_t credential_size = 0;
    // The user name the tile offers, kept while no Windows session exists; empty at load.
    std::u16string default_user;
    // The pre-boot user id as the driver reports it (8-bit, terminated).
    std::array<char, preboot_user_id_size> preboot_user_id{};
};

LogonState& logon_state();

// Wipes and forgets the stored-credential cache.
void clear_credential_cache();

// Forgets every process-wide item of the logon and fingerprint layers (credential cache,
// default user, pre-boot user id, logon flags, fingerprint data cache), wiping what could hold
// a secret. Module unload and tests.
void reset_logon_state();

}  // namespace dvx::logon
