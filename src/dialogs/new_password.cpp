// A new password after a remote reset (template 109).
#include <cstring>
#include <string>

#include "diag/error_text.h"
#include "diag/text_convert.h"
#include "dialogs/dialog_frame.h"
#include "dialogs/dialog_services.h"
#include "dialogs/dialog_templates.h"
#include "dialogs/password_dialogs.h"
#include "dialogs/secret_text.h"
#include "diag/catalogue.h"
#include "diag/log.h"
#include "driver/queries/edition.h"
#include "token/card_status.h"
#include "util/wipe.h"

namespace dvx::dialogs {

namespace {

// Asks twice for a new password and, on a token edition, sets it on the token through the dialog
// services. compare runs on every edit change and enables OK only when the first field is not
// empty and both fields match. On OK, submit checks the characters and complexity and keeps the
// dialog open on refusal; otherwise reset_token sends the password and ends with OK on success, or
// logs and shows the reason and ends with Cancel on any failure.
constexpr std::uint32_t id_status = 1039;
constexpr std::uint32_t id_new = 1017;
constexpr std::uint32_t id_confirm = 1019;
// Both edits hold at most 255 characters, and compare reads them into arrays of 256 so the
// terminator always fits.
constexpr std::uint32_t edit_limit = 255;
constexpr std::size_t read_size = 1024;

const char* const ask_text = "Please enter a new Dorvanix\xAE password.";

class NewPasswordHandler final : public platform::DialogHandler {
public:
    void on_init(platform::Window dialog) override {
        init_dialog_frame(dialog);
        set_translated_text(dialog, id_status, ask_text);
        set_translated_text(dialog, 1016, "New Dorvanix\xAE password:");
        set_translated_text(dialog, 1018, "Confirm new Dorvanix\xAE password:");
        set_translated_text(dialog, platform::id_ok, "OK");
        set_translated_text(dialog, platform::id_cancel, "Cancel");
        platform::limit_text(dialog, id_new, edit_limit);
        platform::limit_text(dialog, id_confirm, edit_limit);
    }
    void on_command(platform::Window dialog, std::uint32_t id, std::uint32_t code) override {
        if ((id == id_new || id == id_confirm) && code == platform::notify_edit_change) {
            compare(dialog);
        } else if (id == platform::id_ok) {
            submit(dialog);
        } else if (id == platform::id_cancel) {
            platform::end_dialog(dialog, platform::id_cancel);
        }
    }

private:
    static void compare(platform::Window dialog) {
        util::SecretArray<char16_t, edit_limit + 1> a, b;
        platform::get_item_text(dialog, id_new, a.bytes.data(), edit_limit + 1);
        platform::get_item_text(dialog, id_confirm, b.bytes.data(), edit_limit + 1);
        bool ok = false;
        // An empty first field shows the request again and keeps OK disabled, even when the
        // confirm field is empty too.
        if (a.bytes[0] == 0) {
            set_translated_text(dialog, id_status, ask_text);
        } else if (a.bytes == b.bytes) {
            platform::set_item_text(dialog, id_status, u"");
            ok = true;
        } else {
            set_translated_text(dialog, id_status, "Passwords are not identical.");
        }
        // OK is enabled only on the matching branch, so every edit of either field decides it
        // afresh.
        platform::enable_item(dialog, platform::id_ok, ok);
        platform::redraw_item(dialog, id_status);
    }
    static void submit(platform::Window dialog) {
        util::SecretArray<char16_t, read_size> wide;
        util::SecretArray<char, read_size> password;
        // The buffer holds 1024 characters though the edit holds at most 255; the text is
        // converted to the 8-bit code page for the checks.
        platform::get_item_text(dialog, id_new, wide.bytes.data(), read_size);
        secret_to_ansi(wide.bytes.data(), password.bytes.data(), read_size);
        const DialogServices& s = dialog_services();
        // On refusal both fields are cleared, the focus goes back to the first field and the
        // dialog stays open for another try.
        if (!s.password_characters_ok(password.bytes.data()) || !s.password_complexity_ok(password.bytes.data())) {
            show_message(diag::error_text(), platform::mb_icon_exclamation, dialog);
            platform::set_item_text(dialog, id_new, u"");
            platform::set_item_text(dialog, id_confirm, u"");
            platform::focus_item(dialog, id_new);
            return;
        }
        const driver::Edition edition = driver::edition_from_name(s.platform_name());
        // An edition without a token ends with Cancel, so new_password_dialog returns 2 even
        // though the password passed the checks.
        if (!driver::is_token_edition(edition)) {
            platform::end_dialog(dialog, platform::id_cancel);
            return;
        }
        reset_token(dialog, password.bytes.data());
    }
    static void reset_token(platform::Window dialog, const char* password) {
        // The password is copied into a std::string for token_reset_password, and that copy is
        // wiped right after the call whatever the result.
        std::string text(password);
        std::uint32_t min_length = 0, max_length = 0;
        token::ResetStatus status;
        const int result = dialog_services().token_reset_password(text, &min_length, &max_length, &status);
        util::secure_wipe(text);
        // A refused length reports no driver or Windows error: the result decides as well.
        if (result == 0 && status.reader_status == 0 && status.windows_error == 0) {
            diag::log_line("%s password has been successfully reset.", "Dorvanix");
            platform::end_dialog(dialog, platform::id_ok);
            return;
        }
        // The status word is logged as two hex bytes, high byte first: 0x1234 is written as 12 34.
        diag::log_line("Password reset failed. e-tessera status: %02X %02X", status.status_word >> 8,
                       status.status_word & 0xFFu);
        if (status.reader_status != 0)
            diag::log_line("%s. USB driver status: 0x%X", token::reader_status_text(status.reader_status),
                           status.reader_status);
        if (status.windows_error != 0) diag::log_error(status.windows_error, "Windows error no: %lu", status.windows_error);
        // The message is chosen in this order: a length refusal shows the minimum or maximum
        // length reported by the call, else a reader status shows its text, else a general
        // failure.
        if (result == static_cast<int>(token::password_too_short) || result == static_cast<int>(token::password_too_long)) {
            const bool short_one = result == static_cast<int>(token::password_too_short);
            diag::set_error_text(diag::translate_text(short_one ? "Password is too short. Minimum password length is %lu"
                                                                : "Password is too long. Maximum password length is %lu"),
                                 short_one ? min_length : max_length);
            show_message(diag::error_text(), platform::mb_icon_exclamation, dialog);
        } else if (status.reader_status != 0) {
            show_message(token::reader_status_text(status.reader_status), platform::mb_icon_exclamation, dialog);
        } else {
            show_message("Reset Dorvanix\xAE password failed.", platform::mb_icon_exclamation, dialog);
        }
        // Every failing path ends here with Cancel, so the caller sees 2.
        platform::end_dialog(dialog, platform::id_cancel);
    }
};

}  // namespace

int new_password_dialog() {
    NewPasswordHandler handler;
    // The dialog's result is returned as is: 1 for OK, 2 for Cancel, and Cancel also when the
    // dialog cannot be created.
    return static_cast<int>(
        run_modal(dlg_new_password, platform::foreground_window(), handler, platform::id_cancel));
}

}  // namespace dvx::dialogs
