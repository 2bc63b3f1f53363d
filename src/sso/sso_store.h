// The single sign-on store: the Windows accounts a pre-boot user has logged on with, as an
// in-memory table (newest first), as the 4096-byte blob, and in the platform's storage
// (the registry, encrypted with the driver's application key, behind a process-wide cache).
//
// The blob is outside input (the registry value, a caller's buffer): every reader here stays
// inside the size it is given, whatever the lengths in the blob say. See sso_blob.h for the
// layout and the rules for malformed records.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace dvx::sso {

inline constexpr std::uint32_t sso_blob_size = 4096;
inline constexpr std::uint32_t sso_not_found = 0xFFFFFFFFu;
inline constexpr std::size_t sso_max_accounts = 100;
// Load/save on a platform whose storage this build does not provide (the token editions),
// and save on a platform without single sign-on storage: ERROR_NOT_SUPPORTED.
inline constexpr std::uint32_t sso_error_not_supported = 50;

// One remembered account. The strings are the entry's own copies; every string (the password
// above all) is zero-filled when the entry is destroyed.
struct sso_account {
    std::u16string user_id;
    std::u16string password;
    std::u16string domain;  // empty: the local machine
    std::uint32_t last_use_low = 0;
    std::uint32_t last_use_high = 0;

    sso_account() = default;
    sso_account(sso_account&& other) noexcept;
    sso_account& operator=(sso_account&& other) noexcept;
    sso_account(const sso_account&) = delete;
    sso_account& operator=(const sso_account&) = delete;
    ~sso_account();

    std::uint64_t last_use() const { return (std::uint64_t{last_use_high} << 32) | last_use_low; }
    void swap(sso_account& other) noexcept;
};

// 0 on success, else a non-zero code: a registry status, 8 when a working copy cannot be
// allocated, the application-key encryption's status, sso_error_not_supported.
// A failed save writes nothing (the stored value stays as it was) and leaves the cache alone.
std::uint32_t load_sso_data(std::uint8_t* blob, std::uint32_t size);
std::uint32_t save_sso_data(const std::uint8_t* blob, std::uint32_t size);

// Rebuilds the blob with the account added or replaced; always 1.
int update_gina_data(std::uint8_t* blob, std::uint32_t size, const char16_t* user_id, const char16_t* password,
                     const char16_t* domain, std::uint32_t last_use_low, std::uint32_t last_use_high);
// Offset of the first record whose account name matches (case-insensitive), or sso_not_found.
std::uint32_t find_sso_account(const std::uint8_t* blob, std::uint32_t size, const char16_t* name,
                               std::uint32_t* length);
int delete_sso_account(std::uint8_t* blob, std::uint32_t size, const char16_t* name);
// 1 on a valid blob (table filled, newest first), else 0. index: 1-based match, 0 none.
int parse_sso_blob(const std::uint8_t* blob, std::uint32_t size, const char16_t* default_name,
                   std::uint32_t* index);
int select_default_sso_account(std::uint32_t* index);

// The default user is kept by the logon layer above the store; logon hands its reader and
// writer down when its code is part of the program. Without them the store neither reads nor
// sets a default user.
struct DefaultUserAccess {
    void (*get)(char16_t* buffer, std::uint32_t bytes) = nullptr;
    void (*set)(const char16_t* name) = nullptr;
};
void set_default_user_access(DefaultUserAccess access);

std::uint32_t sso_account_count();
// Account name of entry i ("user" or "domain\user") in a shared buffer, valid until the next
// call; empty for i < 0 or i >= the count.
const char16_t* sso_account_name(int i);
// Entry i (0-based, newest first), or null when there is none. Valid until the next parse,
// update or clear.
const sso_account* sso_account_at(int i);

void clear_sso_cache();
// Frees every entry of the table (wiping the passwords) and the cache; module unload and tests.
void clear_sso_state();

}  // namespace dvx::sso
