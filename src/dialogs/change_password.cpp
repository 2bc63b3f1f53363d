// Changing the Dorvanix password (template 107).
#include <cstring>

#include "diag/text_convert.h"
#include "dialogs/dialog_frame.h"
#include "dialogs/dialog_services.h"
#include "dialogs/dialog_templates.h"
#include "dialogs/password_dialogs.h"
#include "dialogs/secret_text.h"
#include "util/wipe.h"

namespace dvx::dialogs {

namespace {

// Control ids of the old, new and confirm edits in template 107; they must match the edit controls
// listed there.
constexpr std::uint32_t id_old = 1000;
constexpr std::uint32_t id_new = 1002;
constexpr std::uint32_t id_confirm = 1005;
// on_init caps each edit at 255 characters, so the buffers below hold any full entry with its
// terminator.
constexpr std::uint32_t edit_limit = 255;

// An edit's text in the system's code page, zero-filled when it goes out of scope.
struct EditText {
    // 512 bytes, two for each of the 255 characters plus two, so the code-page form of a full edit
    // still fits with its terminator.
    util::SecretArray<char, 2 * edit_limit + 2> text;
    void read(platform::Window dialog, std::uint32_t id) {
        util::SecretArray<char16_t, edit_limit + 1> wide;
        // Reads at most 255 characters and a terminator; this UTF-16 copy is a local that is gone
        // when read returns.
        platform::get_item_text(dialog, id, wide.bytes.data(), edit_limit + 1);
        secret_to_ansi(wide.bytes.data(), text.bytes.data(), text.bytes.size());
    }
    const char* c_str() const { return text.bytes.data(); }
};

class ChangeHandler final : public platform::DialogHandler {
public:
    void on_init(platform::Window dialog) override {
        init_dialog_frame(dialog);
        set_translated_text(dialog, 1010, "Old Dorvanix\xAE password:");
        set_translated_text(dialog, 1011, "New Dorvanix\xAE password:");
        set_translated_text(dialog, 1012, "Confirm new Dorvanix\xAE password:");
        set_translated_text(dialog, platform::id_ok, "OK");
        set_translated_text(dialog, platform::id_cancel, "Cancel");
        for (std::uint32_t id : {id_old, id_new, id_confirm}) platform::limit_text(dialog, id, edit_limit);
        // OK starts disabled, and on_command enables it only while all three edits hold text.
        platform::enable_item(dialog, platform::id_ok, false);
    }
    void on_command(platform::Window dialog, std::uint32_t id, std::uint32_t code) override {
        if ((id == id_old || id == id_new || id == id_confirm) && code == platform::notify_edit_change) {
            // Every change in any of the three edits re-checks all three, so clearing one edit
            // disables OK again.
            const bool all = platform::item_text_length(dialog, id_old) > 0 &&
                             platform::item_text_length(dialog, id_new) > 0 &&
                             platform::item_text_length(dialog, id_confirm) > 0;
            platform::enable_item(dialog, platform::id_ok, all);
        } else if (id == platform::id_ok) {
            submit(dialog);
        } else if (id == platform::id_cancel) {
            platform::end_dialog(dialog, platform::id_cancel);
        }
    }

private:
    static void empty_new(platform::Window dialog) {
        platform::set_item_text(dialog, id_new, u"");
        platform::set_item_text(dialog, id_confirm, u"");
        platform::focus_item(dialog, id_new);
    }
    void submit(platform::Window dialog) {
        // The three texts live only for this call and are wiped on every return path below.
        EditText old_pw, new_pw, confirm;
        old_pw.read(dialog, id_old);
        new_pw.read(dialog, id_new);
        confirm.read(dialog, id_confirm);
        const DialogServices& s = dialog_services();
        // The old password is checked first; a non-zero status clears only that edit and leaves
        // the new entries for another try.
        if (s.verify_password(old_pw.c_str()) != 0) {
            platform::set_item_text(dialog, id_old, u"");
            platform::focus_item(dialog, id_old);
            return;
        }
        if (std::strcmp(new_pw.c_str(), confirm.c_str()) != 0) {
            show_message("The new password doesn't match. Please enter the new password again.", message_style);
            empty_new(dialog);
            return;
        }
        // An empty new text is refused after the match test, and both new edits are left as typed.
        if (new_pw.c_str()[0] == 0) {
            show_message("Dorvanix\xAE password must not be empty.", message_style);
            platform::focus_item(dialog, id_new);
            return;
        }
        if (s.change_password(old_pw.c_str(), new_pw.c_str())) {
            show_message("Dorvanix\xAE password has been successfully changed.", message_style);
            platform::end_dialog(dialog, platform::id_ok);
            return;
        }
        // The service has already reported a refused change, so only the new edits are cleared.
        empty_new(dialog);
    }
};

}  // namespace

// Gives 1 only when the dialog ended with OK, which submit does only after a successful change;
// Cancel, or a dialog that cannot be created, gives 0.
int change_dorvanix_password_dialog() {
    ChangeHandler handler;
    return run_modal(dlg_change_password, platform::foreground_window(), handler, platform::id_cancel) ==
                   platform::id_ok
               ? 1
               : 0;
}

}  // namespace dvx::dialogs
