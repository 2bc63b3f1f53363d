// The reader session a process keeps from module attach to detach on the token editions
// ("E-Tessera", "BIO"): the reader device opened and reader 0 selected, nothing locked.
#pragma once
#include <cstdint>

namespace dvx::token {

// On "E-Tessera" and "BIO" opens the session unless one is open; other editions open none.
void open_attach_session_for_edition();
// Unselects the reader and closes the device when a session is open, and marks it closed.
void close_attach_session();
bool attach_session_open();

// The re-authentication mode read inside the attach session, or inside a reader session of its
// own when none is open.
bool read_token_reauthentication_mode(std::uint32_t* mode);

}  // namespace dvx::token
