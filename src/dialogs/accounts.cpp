// The account list (template 105): delete remembered accounts and save the rest.
#include "diag/catalogue.h"
#include "diag/log.h"
#include "dialogs/account_dialogs.h"
#include "dialogs/dialog_frame.h"
#include "dialogs/dialog_services.h"
#include "dialogs/dialog_templates.h"
#include "dialogs/progress_windows.h"
#include "sso/sso_platform.h"
#include "sso/sso_store.h"
#include "util/wipe.h"

namespace dvx::dialogs {

namespace {

constexpr std::uint32_t id_label = 1008;
// A multi-selection list that shows one account name per entry.
constexpr std::uint32_t id_list = 1007;
constexpr std::uint32_t id_delete = 3;
constexpr std::uint32_t id_save = 1015;
// Capacity in UTF-16 units of the name read back from a list entry.
constexpr std::uint32_t name_chars = 512;

class AccountsHandler final : public platform::DialogHandler {
public:
    // read_buffer receives the stored blob; working starts as its copy, takes each deletion and is
    // what Save writes.
    util::SecretArray<std::uint8_t, sso::sso_blob_size> read_buffer;
    util::SecretArray<std::uint8_t, sso::sso_blob_size> working;

    void on_init(platform::Window dialog) override {
        init_dialog_frame(dialog);
        set_translated_text(dialog, id_label, "Existing Single SignOn Account(s):");
        set_translated_text(dialog, id_save, "Save");
        set_translated_text(dialog, id_delete, "Delete");
        set_translated_text(dialog, platform::id_cancel, "Cancel");
        dialog_services().load_accounts(read_buffer.bytes.data(), sso::sso_blob_size);
        working.bytes = read_buffer.bytes;
        std::uint32_t index = 0;
        // Fills the state that sso_account_count and sso_account_name read, so it must run before
        // the loop below.
        sso::parse_sso_blob(working.bytes.data(), sso::sso_blob_size, nullptr, &index);
        const std::uint32_t count = sso::sso_account_count();
        for (std::uint32_t i = 0; i < count; ++i) {
            const char16_t* name = sso::sso_account_name(static_cast<int>(i));
            diag::debug_line("SSO account:");
            diag::debug_line("User id: %S", name);
            platform::list_add(dialog, id_list, name, i);
        }
    }
    void on_command(platform::Window dialog, std::uint32_t id, std::uint32_t) override {
        if (id == id_delete) {
            delete_selected(dialog);
        } else if (id == id_save) {
            save(dialog);
        } else if (id == platform::id_cancel) {
            platform::end_dialog(dialog, platform::id_cancel);
        }
    }

private:
    void delete_selected(platform::Window dialog) {
        // i is not advanced after a deletion because the following entries move up into i, and the
        // count is read again on each pass; for entries 0 to 3 with 1 and 2 selected, both are
        // deleted at i = 1.
        for (std::int32_t i = 0; i < platform::list_count(dialog, id_list);) {
            if (!platform::list_selected(dialog, id_list, i)) {
                ++i;
                continue;
            }
            char16_t name[name_chars] = {};
            platform::list_text(dialog, id_list, i, name, name_chars);
            // Only the working copy changes; the stored accounts stay as they were until Save.
            sso::delete_sso_account(working.bytes.data(), sso::sso_blob_size, name);
            diag::debug_line("Delete: %S", name);
            platform::list_delete(dialog, id_list, i);
        }
    }
    void save(platform::Window dialog) {
        // The three buttons are disabled and redrawn so that none can be pressed while the save
        // runs.
        for (std::uint32_t id : {id_delete, id_save, platform::id_cancel}) {
            platform::enable_item(dialog, id, false);
            platform::redraw_item(dialog, id);
        }
        // On a token platform the dialog is hidden and a wait message shown for the save, and the
        // message is closed once it returns.
        const bool token = sso::is_token_platform(dialog_services().platform_name());
        if (token) {
            platform::show_window(dialog, false);
            show_wait_message(diag::translate_text("Please wait without removing your smart card or token..."));
        }
        dialog_services().save_accounts(working.bytes.data(), sso::sso_blob_size);
        if (token) close_wait_message();
        platform::end_dialog(dialog, id_save);
    }
};

}  // namespace

int sso_accounts_dialog() {
    AccountsHandler handler;
    // The dialog ends with id_save after a save or id_cancel on Cancel; Delete alone does not end
    // it.
    return static_cast<int>(run_modal(dlg_accounts, platform::foreground_window(), handler, platform::id_cancel));
}

}  // namespace dvx::dialogs
