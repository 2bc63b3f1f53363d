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

}  // namespace dvx::logon
