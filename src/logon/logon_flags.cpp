#include "logon/logon_flags.h"

namespace dvx::logon {

LogonFlags& logon_flags() {
    static LogonFlags flags;
    return flags;
}

void reset_logon_flags() { logon_flags() = LogonFlags{}; }

}  // namespace dvx::logon
