/*
 * Owns the one process-wide DialogsState and returns it to its start: password and label wiped,
 * each progress window's handle, flag and running mark cleared, ticks zeroed, reset session
 * released.
 */
#include "dialogs/dialogs_state.h"

#include "util/wipe.h"

namespace dvx::dialogs {

namespace {
DialogsState g_state;

void forget(ProgressWindow& w) {
    w.window = 0;
    w.flag = 0;
    w.running = false;
}
}  // namespace

DialogsState& dialogs_state() { return g_state; }

void reset_dialogs_state() {
    util::secure_wipe(g_state.prompt_password.data(), g_state.prompt_password.size());
    util::secure_wipe(g_state.prompt_label);
    forget(g_state.wait_message);
    forget(g_state.verifying);
    forget(g_state.fingerprint_guard);
    g_state.logon_as_ticks = 0;
    g_state.reset_session.reset();  // powers down, unlocks and closes what is still open
}

}  // namespace dvx::dialogs
