// The Windows credential an unlock hands Windows: the stored credential when it belongs to the
// session's user, else the session's user with the password of the preselected SSO account or,
// when allowed, one the user types.
#pragma once
#include <cstdint>

namespace dvx::logon {

// Buffers with their capacities in characters (callers use 1024, 512 and 512). With `prompt`,
// a password nobody knows is asked for. A cancel on "Software" gives an empty password; on the
// token editions the SSO store is asked once more (a token put in meanwhile may hold the
// account), and when it has nothing the unlock ends: false, with an empty password.
// True when the three buffers hold the credential to hand Windows.
bool get_unlock_credential(char16_t* user, std::uint32_t user_chars, char16_t* password, std::uint32_t password_chars,
                           char16_t* domain, std::uint32_t domain_chars, int prompt);

}  // namespace dvx::logon
