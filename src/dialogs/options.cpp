// The options dialog (template 106): manage the accounts or change the Dorvanix password.
#include <span>

#include "diag/log.h"
#include "diag/text_convert.h"
#include "dialogs/account_dialogs.h"
#include "dialogs/dialog_frame.h"
#include "dialogs/dialog_services.h"
#include "dialogs/dialog_templates.h"
#include "dialogs/password_dialogs.h"
#include "driver/password/password_change.h"
#include "logon/default_user.h"
#include "driver/queries/edition.h"
#include "logon/user_id.h"

namespace dvx::dialogs {

namespace {

// Offers managing the single sign-on accounts or changing the Dorvanix password, and opens the
// chosen dialog after this one has closed. The change button is enabled by change_allowed, which
// asks the edition's own policy first and then disables the button when password synchronization
// is required and the Windows user is the pre-boot user. Escape and the close box count as OK,
// which opens nothing further.
constexpr std::uint32_t id_manage = 1009;
constexpr std::uint32_t id_change = 4;
constexpr std::uint32_t default_user_bytes = 1024;

// Whether the Windows user (the default user without its domain) is the pre-boot user.
bool windows_user_is_preboot_user() {
    char16_t name[default_user_bytes / sizeof(char16_t)] = {};
    logon::get_default_user(name, default_user_bytes);
    const logon::UserId id = logon::split_user_id(name);
    char16_t preboot[128] = {};
    diag::to_wide_by_system_cp(dialog_services().preboot_user(), preboot);
    // Only the user part is compared, ignoring case, so a user part Admin matches a pre-boot user
    // admin whatever the domain.
    return logon::equals_ignore_case(id.user, preboot);
}

bool change_allowed() {
    const DialogServices& s = dialog_services();
    const driver::Edition edition = driver::edition_from_name(s.platform_name());
    bool enable = true;
    if (edition == driver::Edition::software) {
        std::uint8_t strategy = 0;
        // A failed strategy query (nonzero return) leaves the button enabled, as does a failed
        // change_info query below and any edition of neither kind.
        if (s.change_strategy(&strategy) == 0) enable = driver::strategy_allows_change(strategy);
    } else if (driver::is_driver_token_edition(edition)) {
        std::uint8_t info[driver::password_change_info_size] = {};
        if (s.change_info(info))
            enable = driver::change_info_allows_change(std::span<const std::uint8_t, driver::password_change_info_size>(info));
    }
    // The sync check comes last and can only disable, overriding whatever the edition allowed.
    if (s.password_sync_required()) {
        diag::debug_line("Password synchronization policy is used.");
        if (windows_user_is_preboot_user()) {
            diag::debug_line("To prevent inconsistency between Dorvanix and Windows password,");
            diag::debug_line("Change Dorvanix\xAE Password button is disabled.");
            enable = false;
        }
    }
    return enable;
}

class OptionsHandler final : public platform::DialogHandler {
public:
    void on_init(platform::Window dialog) override {
        init_dialog_frame(dialog);
        set_translated_text(dialog, id_manage, "Manage Single SignOn...");
        set_translated_text(dialog, id_change, "Change Dorvanix\xAE Password");
        set_translated_text(dialog, platform::id_ok, "OK");
        platform::enable_item(dialog, id_change, change_allowed());
    }
    void on_command(platform::Window dialog, std::uint32_t id, std::uint32_t) override {
        // OK, the change button and the manage button end the dialog with their own id, which
        // options_dialog then acts on; other commands except Cancel are ignored.
        if (id == platform::id_ok || id == id_change || id == id_manage) platform::end_dialog(dialog, static_cast<std::intptr_t>(id));
        // Escape and the close box leave as OK does.
        if (id == platform::id_cancel) platform::end_dialog(dialog, platform::id_ok);
    }
};

}  // namespace

int options_dialog() {
    diag::debug_line("Dialog Options.");
    OptionsHandler handler;
    // The follow-up dialog runs only after this one has closed; the id is still returned so the
    // caller sees which button was used, and a dialog that cannot be created yields OK.
    const auto result = run_modal(dlg_options, platform::foreground_window(), handler, platform::id_ok);
    if (result == id_change) change_dorvanix_password_dialog();
    if (result == id_manage) sso_accounts_dialog();
    return static_cast<int>(result);
}

}  // namespace dvx::dialogs
