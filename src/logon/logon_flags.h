// Process-wide logon flags shared by the provider, the tile, the serialization and the
// result handling.
#pragma once
#include <cstdint>

namespace dvx::logon {

struct LogonFlags {
    std::uint32_t password_must_change = 0;
    std::uint32_t windows_password_required = 0;
    std::uint32_t need_authentication = 0;
};

LogonFlags& logon_flags();
void reset_logon_flags();

// Setters that write the flag's log line ("Password must changed: %d"; the unlock's request for
// the Windows password and its end).
void set_password_must_change(std::uint32_t value);
void set_windows_password_required(std::uint32_t value);
// need_authentication with its debug line "Need to authenticate this user: %d".
void set_need_authentication(std::uint32_t value);

}  // namespace dvx::logon
