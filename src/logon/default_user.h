// The default user the tile offers, the current session's user and the per-user key.
#pragma once
#include <cstdint>
#include <string>

namespace dvx::logon {

// Fills buffer (bytes long, UTF-16 with terminator) with the default user; empty when none.
void get_default_user(char16_t* buffer, std::uint32_t bytes);
void set_default_user(const char16_t* name);
// The current session's user and domain (empty when nobody is logged on).
void get_session_user(char16_t* user, std::uint32_t user_bytes, char16_t* domain, std::uint32_t domain_bytes);
// 1 when the domain is empty or equals the computer name (case ignored).
int is_local_user(const char16_t* domain);
// "Software\Brenhold\Credential Provider\<pre-boot user id>", created when missing.
std::string per_user_key();
// 1 when the logged-on session user's credential is in the SSO store (makes it the default).
int logged_on_user_in_sso_store();

void reset_default_user_state();

}  // namespace dvx::logon
