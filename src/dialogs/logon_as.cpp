// The "logon as" dialog (template 104): a countdown of 8.1 seconds over the remembered accounts.
#include <algorithm>

#include "diag/log.h"
#include "dialogs/account_dialogs.h"
#include "dialogs/dialog_frame.h"
#include "dialogs/dialog_services.h"
#include "dialogs/dialog_templates.h"
#include "dialogs/dialogs_state.h"
#include "logon/default_user.h"
#include "logon/logon_flags.h"
#include "logon/stored_credential.h"
#include "logon/user_id.h"
#include "sso/sso_store.h"
#include "util/wipe.h"

namespace dvx::dialogs {

namespace {

// Lists the remembered single sign-on accounts and, unless the person acts, ends with OK after a
// 100 ms timer has ticked 81 times. on_init fills the list, preselects the default account (or the
// first, which then becomes the default) and starts the timer; on_timer moves the progress bar and
// ends the dialog at the last tick. Any command except the list's focus changes, and any key,
// stops the timer for good, so the dialog then waits for OK or Cancel. Every way out sets
// need_authentication in the shared logon flags: 1 only after Cancel, 0 otherwise.
constexpr std::uint32_t id_label = 1003;
constexpr std::uint32_t id_accounts = 1001;
constexpr std::uint32_t id_progress = 1006;
constexpr std::uint32_t timer_countdown = 101;
// The bar runs from 0 to 70 while the ticks run to 81, so the bar is full after 7 s and stays full
// for the last 1.1 s.
constexpr std::uint32_t bar_end = 70;
constexpr std::uint32_t last_tick = 81;
constexpr std::uint32_t default_user_bytes = 1024;

// Loads the account table from the platform's storage; the 1-based index of the default
// account, or 0.
std::uint32_t load_accounts() {
    // The default user's name is handed to parse_sso_blob to find its index; a failed parse
    // returns 0, the same as no default.
    util::SecretArray<std::uint8_t, sso::sso_blob_size> blob;
    dialog_services().load_accounts(blob.bytes.data(), sso::sso_blob_size);
    char16_t name[default_user_bytes / sizeof(char16_t)] = {};
    logon::get_default_user(name, default_user_bytes);
    std::uint32_t index = 0;
    if (!sso::parse_sso_blob(blob.bytes.data(), sso::sso_blob_size, name, &index)) return 0;
    return index;
}

class LogonAsHandler final : public platform::DialogHandler {
public:
    void on_init(platform::Window dialog) override {
        init_dialog_frame(dialog);
        set_translated_text(dialog, id_label, "Logon as:");
        set_translated_text(dialog, platform::id_ok, "OK");
        set_translated_text(dialog, platform::id_cancel, "Cancel");
        std::uint32_t index = load_accounts();
        const std::uint32_t count = sso::sso_account_count();
        for (std::uint32_t i = 0; i < count; ++i)
            platform::combo_add(dialog, id_accounts, sso::sso_account_name(static_cast<int>(i)));
        // With no accounts there is nothing to choose: the dialog ends with Cancel at once, no
        // timer was started, and need_authentication is still cleared.
        if (count == 0) {
            logon::logon_flags().need_authentication = 0;
            platform::end_dialog(dialog, platform::id_cancel);
            return;
        }
        // Index 0 means no default was found, so the first entry is chosen and stored as the
        // default user; the list is 0-based, hence index - 1 below (index 2 selects the second
        // entry).
        if (index == 0) {
            index = 1;
            logon::set_default_user(sso::sso_account_name(0));
        }
        platform::combo_select(dialog, id_accounts, static_cast<std::int32_t>(index - 1));
        // The tick count lives in the shared dialog state and is reset here, so each showing
        // counts from 0.
        dialogs_state().logon_as_ticks = 0;
        platform::set_timer(dialog, timer_countdown, 100);
        platform::progress_range(dialog, id_progress, 0, bar_end);
        platform::progress_position(dialog, id_progress, 0);
    }
    void on_timer(platform::Window dialog, std::uint32_t id) override {
        if (id != timer_countdown) return;
        std::uint32_t& ticks = dialogs_state().logon_as_ticks;
        ++ticks;
        // Ticks 71 to 80 keep the bar at 70.
        platform::progress_position(dialog, id_progress, std::min(ticks, bar_end));
        platform::redraw_item(dialog, id_progress);
        // On timeout the dialog ends with OK but take_account does not run, so the selected
        // account's credential is not stored here.
        if (ticks >= last_tick) {
            logon::logon_flags().need_authentication = 0;
            platform::kill_timer(dialog, timer_countdown);
            platform::end_dialog(dialog, platform::id_ok);
        }
    }
    void on_command(platform::Window dialog, std::uint32_t id, std::uint32_t code) override {
        // The account list getting or losing the focus says nothing of the person: Windows gives
        // it the focus as the dialog opens (it is the first control with a tab stop), and that
        // must not stop the countdown. A choice in the list or a button does.
        if (id == id_accounts && (code == platform::notify_combo_set_focus || code == platform::notify_combo_kill_focus))
            return;
        diag::debug_line("WM_COMMAND");
        // The timer is stopped before the id is checked, so a new choice in the list also stops
        // the countdown and leaves the dialog open.
        platform::kill_timer(dialog, timer_countdown);
        if (id == platform::id_ok) {
            take_account(dialog);
        } else if (id == platform::id_cancel) {
            diag::debug_line("Cancel auto logon");
            logon::logon_flags().need_authentication = 1;
            diag::debug_line("Need to authenticate the user.");
            platform::end_dialog(dialog, platform::id_cancel);
        }
    }
    void on_key(platform::Window dialog, platform::KeyEvent key) override {
        diag::debug_line(key == platform::KeyEvent::key_down ? "WM_KEYDOWN"
                         : key == platform::KeyEvent::key_up ? "WM_KEYUP"
                                                             : "WM_APPCOMMAND");
        // A key stops the countdown but ends nothing; the dialog stays open for OK or Cancel.
        platform::kill_timer(dialog, timer_countdown);
        diag::debug_line("Stop progress bar");
    }

private:
    // Stores the selected account as the default user, passes its password to keep_secret,
    // save_credential (with the name split into user and domain) and the tile credential, clears
    // need_authentication and ends with OK.
    static void take_account(platform::Window dialog) {
        const std::int32_t selected = platform::combo_selection(dialog, id_accounts);
        const sso::sso_account* account = sso::sso_account_at(selected);
        if (!account) return;  // nothing selected: the dialog stays open
        const std::u16string name = sso::sso_account_name(selected);
        const DialogServices& s = dialog_services();
        logon::set_default_user(name.c_str());
        s.keep_secret(account->password.c_str());
        const logon::UserId id = logon::split_user_id(name);
        logon::save_credential(id.user.c_str(), account->password.c_str(), id.domain.c_str());
        s.set_tile_credential(name.c_str(), account->password.c_str());
        logon::set_default_user(name.c_str());
        logon::logon_flags().need_authentication = 0;
        platform::end_dialog(dialog, platform::id_ok);
    }
};

}  // namespace

int logon_as_dialog() {
    LogonAsHandler handler;
    // The last argument of run_modal is the result when the dialog cannot be created, so that case
    // counts as Cancel and yields 0; only OK yields 1.
    return run_modal(dlg_logon_as, platform::foreground_window(), handler, platform::id_cancel) == platform::id_ok
               ? 1
               : 0;
}

}  // namespace dvx::dialogs
