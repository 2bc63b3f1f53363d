/*
 * Holds the logon layer's state in one function-local static, created on first use. Clearing the
 * credential cache zeroes all 1024 bytes and sets the size to 0. A full reset also forgets the
 * default user, the pre-boot user id, the logon flags, the passwords and the fingerprint cache.
 */
#include "logon/logon_state.h"

#include "fingerprint/fingerprint_data.h"
#include "logon/default_user.h"
#include "logon/logon_flags.h"
#include "logon/password_state.h"
#include "util/wipe.h"

namespace dvx::logon {

LogonState& logon_state() {
    static LogonState state;
    return state;
}

void clear_credential_cache() {
    auto& state = logon_state();
    // The whole array is wiped, not only credential_size bytes, so a shorter record saved later
    // never sits next to the tail of an older one.
    util::secure_wipe(state.credential.data(), state.credential.size());
    state.credential_size = 0;
}

void reset_logon_state() {
    clear_credential_cache();
    reset_default_user_state();
    auto& state = logon_state();
    util::secure_wipe(state.preboot_user_id.data(), state.preboot_user_id.size());
    reset_logon_flags();
    reset_password_state();
    fingerprint::reset_fingerprint_state();
}

}  // namespace dvx::logon
