// The two passwords the logon layer keeps between calls of the tile: the Windows password of
// the stored account the tile chose (the kept secret) and the new Windows password of a change
// in progress. Both are wiped over their whole length before they are dropped.
#pragma once
#include <string>

namespace dvx::logon {

// Replaces the kept secret (the old one wiped first); null or empty keeps an empty secret.
void keep_secret(const char16_t* password);
void destroy_secret();
// The kept secret, or null when none is kept.
const char16_t* kept_secret();

void set_new_password(const char16_t* password);
void destroy_new_password();
const char16_t* pending_new_password();

// Wipes both (module unload, tests).
void reset_password_state();

}  // namespace dvx::logon
