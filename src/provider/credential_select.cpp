// SetSelected: the tile arranges its fields for the page it shows, and may log on by itself
// after a reboot through the logon-as dialog.
#include "diag/log.h"
#include "dialogs/account_dialogs.h"
#include "dialogs/dialog_frame.h"
#include "dialogs/dialog_services.h"
#include "driver/queries/edition.h"
#include "logon/default_user.h"
#include "logon/logon_flags.h"
#include "logon/logon_policy.h"
#include "logon/stored_credential.h"
#include "module/module_state.h"
#include "provider/credential.h"
#include "util/guard.h"
#include "provider/usage_scenario.h"
#include "sso/sso_store.h"
#include "token/card_wait.h"
#include "util/wipe.h"

namespace dvx::provider {

using namespace com;

namespace {

constexpr std::uint32_t default_user_bytes = 1024;

// Fields 3 to 10 except the submit button that the logon layout shows only in the selected tile.
template <class F>
void for_each_selected_only(F f) {
    // The ids are taken from the logon layout's initial states, so a field's membership follows
    // that table and not the current states.
    const auto initial = initial_field_states(CPUS_LOGON);
    for (std::uint32_t id = field_user; id <= field_change_image; ++id)
        if (id != field_submit && initial[id].state == CPFS_DISPLAY_IN_SELECTED_TILE) f(id);
}

// Whether the store holds an account the logon-as dialog could offer, read the way the dialog
// reads it.
bool accounts_remembered() {
    // A call with null outputs only checks that the blob parses; a parsed store with no accounts
    // still counts as empty.
    util::SecretArray<std::uint8_t, sso::sso_blob_size> blob;
    dialogs::dialog_services().load_accounts(blob.bytes.data(), sso::sso_blob_size);
    return sso::parse_sso_blob(blob.bytes.data(), sso::sso_blob_size, nullptr, nullptr) != 0 &&
           sso::sso_account_count() != 0;
}

}  // namespace

HRESULT MyCredential::SetSelected(BOOL* auto_logon) {
    return util::guarded([&]() -> HRESULT {
    diag::debug_line("Credential::SetSelected()");
    char16_t user[default_user_bytes / sizeof(char16_t)] = {};
    // Only the first character is used, to choose where the focus goes on the logon page.
    logon::get_default_user(user, default_user_bytes);
    const std::uint32_t cpus = get_usage_scenario();
    // On the logon page a pending password change replaces the normal page. The change-password
    // scenario rearranges nothing here.
    if (cpus == CPUS_LOGON) {
        if (logon::logon_flags().password_must_change)
            select_change_page();
        else
            select_logon_page(user);
    } else if (cpus == CPUS_UNLOCK_WORKSTATION) {
        select_unlock();
    }
    {
        // The scope ends before returning, so the dialogs stop reaching into this tile once the
        // question is answered.
        const ServingTile serving(*this);  // the logon-as dialog fills this tile
        ask_after_reboot(auto_logon);
    }
    return S_OK;
    }, E_OUTOFMEMORY);
}

void MyCredential::select_logon_page(const char16_t* default_user) {
    // The change subtitle is hidden and the change fields from the change user to the options link
    // are hidden, while the logon fields are shown and the button is set beside the password box.
    show(field_change_subtitle, CPFS_HIDDEN);
    for_each_selected_only([this](std::uint32_t id) { show(id, CPFS_DISPLAY_IN_SELECTED_TILE); });
    for (std::uint32_t id = field_change_user; id <= field_options_link; ++id) show(id, CPFS_HIDDEN);
    submit_next_to(field_submit, field_password);
    // During password synchronisation the remember box stays hidden.
    if (logon::password_sync_required()) show(field_remember, CPFS_HIDDEN);
    // With no default user the user box gets the focus; otherwise the password box does.
    interactive(default_user[0] == 0 ? field_user : field_password, CPFIS_FOCUSED);
    interactive(field_old_password, CPFIS_NONE);
    interactive(field_new_password, CPFIS_NONE);
}

void MyCredential::select_change_page() {
    // This is the reverse of select_logon_page: the logon fields are hidden and the change fields
    // up to the confirm box are shown, with the button beside the confirm box.
    show(field_change_subtitle, CPFS_DISPLAY_IN_SELECTED_TILE);
    for_each_selected_only([this](std::uint32_t id) { show(id, CPFS_HIDDEN); });
    for (std::uint32_t id = field_change_user; id <= field_confirm_password; ++id)
        show(id, CPFS_DISPLAY_IN_SELECTED_TILE);
    submit_next_to(field_submit, field_confirm_password);
    for (std::uint32_t id : {field_password, field_old_password, field_new_password}) interactive(id, CPFIS_NONE);
    char16_t user[512] = {}, password[256] = {}, domain[256] = {};
    logon::load_credential(user, sizeof user, password, sizeof password, domain, sizeof domain);
    // The old password comes from the stored credential. Its filled mark makes the interface's
    // echo go through mark_filled instead of counting as typing.
    edit_mark(field_old_password) = mark_filled;
    set_string(field_old_password, password);
    // The stack copy is wiped once the tile holds its own.
    util::secure_wipe(password, sizeof password);
    interactive(field_new_password, CPFIS_FOCUSED);
}

void MyCredential::select_unlock() {
    // Field 4 is cleared on every selection, so an unlock never shows an earlier text.
    set_string(4, u"");
    // When the Windows password is required, fields 3, 6 and 7 replace field 4, and the button
    // sits beside 7 as GetSubmitButtonValue reports.
    if (logon::logon_flags().windows_password_required) {
        char16_t user[default_user_bytes / sizeof(char16_t)] = {};
        logon::get_default_user(user, default_user_bytes);
        set_string(6, user);
        show(4, CPFS_HIDDEN);
        for (std::uint32_t id : {3u, 6u, 7u}) show(id, CPFS_DISPLAY_IN_SELECTED_TILE);
        submit_next_to(8, 7);
        interactive(7, CPFIS_FOCUSED);
    } else {
        const driver::Edition edition = driver::current_edition();
        // Token editions wait for the card before the authentication factors are read.
        if (driver::is_token_edition(edition) || driver::is_driver_token_edition(edition))
            token::wait_until_smart_card_is_inserted(false);
        std::uint32_t password = 1, biometric = 0;
        logon::get_authentication_factors(&password, &biometric);
        // With both factors off, the password factor is used so that one input is always shown.
        if (!password && !biometric) password = 1;
        show(4, password ? CPFS_DISPLAY_IN_SELECTED_TILE : CPFS_HIDDEN);
        // Field 5 appears only with no password factor and a biometric value of exactly 1.
        show(5, !password && biometric == 1 ? CPFS_DISPLAY_IN_SELECTED_TILE : CPFS_HIDDEN);
        for (std::uint32_t id : {3u, 6u, 7u}) show(id, CPFS_HIDDEN);
        // The button goes beside whichever of fields 4 and 5 is shown.
        submit_next_to(8, password ? 4 : 5);
        interactive(4, CPFIS_FOCUSED);
    }
    // An expired password on unlock only shows a message; the fields stay as arranged above.
    if (logon::logon_flags().password_must_change)
        dialogs::show_message(
            "The password for this account has expired. To change the password, click Other Credentials, Switch "
            "User, and then log on.",
            0x50030);
}

void MyCredential::ask_after_reboot(BOOL* auto_logon) {
    BOOL answer = 0;
    // Outside a reboot, the answer is the tile's current automatic-logon setting. After a reboot,
    // the after-reboot flag is cleared unless the logon-as dialog returns 1, and in that case the
    // flag stays set.
    if (module::module_state().after_reboot_flag == 0) {
        answer = static_cast<BOOL>(auto_logon_);
    } else if (!accounts_remembered()) {
        // Nothing to choose (the first logon after installing): no dialog with an empty list.
        // The outcome is the dialog's own for an empty store: no automatic logon, nothing to
        // authenticate for.
        diag::debug_line("No account is remembered: no automatic logon.");
        logon::logon_flags().need_authentication = 0;
        module::module_state().after_reboot_flag = 0;
        set_auto_logon(0);
    } else if (dialogs::logon_as_dialog() == 1) {
        answer = 1;
        set_auto_logon(1);
    } else {
        module::module_state().after_reboot_flag = 0;
        set_auto_logon(0);
    }
    // A null auto_logon is allowed; the choice is then only kept in auto_logon_.
    if (auto_logon) *auto_logon = answer;
    diag::debug_line("  Auto logon: %d", answer);
}

}  // namespace dvx::provider
