/*
 * Holds one process-wide LogonFlags behind a function-local static. Its setters store a flag and
 * log the change.
 */
#include "logon/logon_flags.h"

#include "diag/log.h"

namespace dvx::logon {

LogonFlags& logon_flags() {
    // Built on the first call; every later caller gets this same instance.
    static LogonFlags flags;
    return flags;
}

// Assigns a default-built value, which sets all three flags back to 0.
void reset_logon_flags() { logon_flags() = LogonFlags{}; }

void set_password_must_change(std::uint32_t value) {
    logon_flags().password_must_change = value;
    diag::debug_line("Password must changed: %d", value);
}

void set_windows_password_required(std::uint32_t value) {
    logon_flags().windows_password_required = value;
    if (value)
        diag::log_line("Windows password has changed. User has to enter the Windows password.");
    else
        diag::debug_line("The user do not need to provide Windows password any more.");
}

void set_need_authentication(std::uint32_t value) {
    logon_flags().need_authentication = value;
    diag::debug_line("Need to authenticate this user: %d", value);
}

}  // namespace dvx::logon
