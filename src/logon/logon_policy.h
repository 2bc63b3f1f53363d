// The logon decisions the provider and the tile ask for, taken from the pre-boot user's policy
// record in the security driver and from machine values under the provider key; which source
// counts depends on the edition. A failing driver or registry read never stops a caller: the
// defaults apply (strategy unknown, password only, screen lock enabled, values 0).
#pragma once
#include <cstdint>

namespace dvx::logon {

// Logon strategies (from the two top bits of the user policy byte).
inline constexpr std::uint32_t strategy_manual = 1;
inline constexpr std::uint32_t strategy_stored_credential = 2;
inline constexpr std::uint32_t strategy_certificate = 3;
inline constexpr std::uint32_t strategy_certificate_then_credentials = 4;

// Bits of policy word 1.
inline constexpr std::uint32_t policy_screen_lock_disabled = 1u << 11;
inline constexpr std::uint32_t policy_password_sync = 1u << 25;
inline constexpr std::uint32_t policy_authentication_shift = 29;

// Machine values under the provider key (4-byte numbers, missing = 0).
inline constexpr const char* value_disable_sso = "DisableSSO";
inline constexpr const char* value_disable_screen_lock = "DisableScreenLock";
inline constexpr const char* value_authentication_after_logoff = "AuthenticationAfterLogOff";

// 1 with *strategy set, or 0 when the policy record could not be read.
int get_logon_strategy(std::uint32_t* strategy);
int sso_disabled();
int screen_lock_disabled();
// The AuthenticationAfterLogOff setting; on "Software" only its lowest bit, and only while the
// SSO store holds at least one account.
std::uint32_t authentication_after_logoff();
// password: 0 or non-zero; biometric: 0 or non-zero (exactly 1 when taken from the policy record).
void get_authentication_factors(std::uint32_t* password, std::uint32_t* biometric);
int password_sync_required();

// A 4-byte value under the provider key; 0 when missing or unreadable.
std::uint32_t read_provider_value(const char* name);

}  // namespace dvx::logon
