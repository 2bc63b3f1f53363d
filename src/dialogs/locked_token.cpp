// The locked token (template 115) and the remote reset by challenge and response (116): the
// serial number and the token's challenge are shown in groups of four characters, the
// administrator's response is typed into four edits that accept only hexadecimal digits and
// pass the focus on when full.
#include <array>
#include <cstring>
#include <string>

#include "diag/catalogue.h"
#include "diag/log.h"
#include "dialogs/dialog_frame.h"
#include "dialogs/dialog_services.h"
#include "dialogs/dialog_templates.h"
#include "dialogs/password_dialogs.h"
#include "dialogs/token_dialogs.h"
#include "driver/queries/edition.h"
#include "token/card_status.h"

namespace dvx::dialogs {

namespace {

// Control ids of templates 115 and 116; the serial, challenge and response edits each take
// consecutive ids from their first one.
constexpr std::uint32_t id_locked_text = 1020;
constexpr std::uint32_t id_admin_station = 1018;
constexpr std::uint32_t id_remote_reset = 1019;
constexpr std::uint32_t id_hint = 1039;
constexpr std::uint32_t id_serial_first = 1021;      // 1021..1024
constexpr std::uint32_t id_challenge_first = 1027;   // 1027..1034
constexpr std::uint32_t id_response_first = 1035;    // 1035..1038
// Four response edits of four characters each make a 16-character response; group is also the
// width of each serial and challenge edit.
constexpr std::uint32_t response_edits = 4;
constexpr std::uint32_t group = 4;

const char* const locked_text =
    "You\x92ve entered incorrect password for more than the number of times allowed.\nThe e-tessera is locked "
    "now.\n\nTo unlock, please reset your e-tessera password at the Overseer, or do remote reset password.";

// Accepts digits and letters of either case, so a lower-case response passes the filter unchanged.
bool is_hex(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f'); }

void put_groups(platform::Window dialog, std::uint32_t first_id, const std::string& text, std::uint32_t groups) {
    // Writes only complete groups: a 30-character text with 8 groups asked fills 7 edits and drops
    // the last 2 characters, and a shorter text leaves the later edits as they were.
    for (std::size_t i = 0; i < groups && (i + 1) * std::size_t{group} <= text.size(); ++i) {
        std::u16string part;
        for (char c : text.substr(i * std::size_t{group}, group)) part += static_cast<char16_t>(c);
        platform::set_item_text(dialog, first_id + static_cast<std::uint32_t>(i), part.c_str());
    }
}

class LockedTokenHandler final : public platform::DialogHandler {
public:
    void on_init(platform::Window dialog) override {
        init_dialog_frame(dialog);
        set_translated_text(dialog, id_locked_text, locked_text);
        set_translated_text(dialog, id_admin_station, "Reset at the admin station");
        set_translated_text(dialog, id_remote_reset, "Remote reset password");
    }
    void on_command(platform::Window dialog, std::uint32_t id, std::uint32_t) override {
        // Only these two buttons end the dialog, each returning its own id; any other command,
        // Cancel included, is ignored here.
        if (id == id_admin_station || id == id_remote_reset) platform::end_dialog(dialog, static_cast<std::intptr_t>(id));
    }
};

class ChallengeResponseHandler final : public platform::DialogHandler {
public:
    void on_init(platform::Window dialog) override {
        init_dialog_frame(dialog);
        for (std::uint32_t i = 0; i < response_edits; ++i) platform::limit_text(dialog, id_response_first + i, group);
        // The serial edits are cleared first, so they stay blank when the serial number cannot be
        // read.
        for (std::uint32_t i = 0; i < 4; ++i) platform::set_item_text(dialog, id_serial_first + i, u"");
        set_translated_text(dialog, id_hint, "Please contact your administrator to get the correct response");
        set_translated_text(dialog, 1026, "Serial number:");
        set_translated_text(dialog, 1025, "Challenge:");
        set_translated_text(dialog, 1019, "Response:");
        set_translated_text(dialog, platform::id_ok, "OK");
        set_translated_text(dialog, platform::id_cancel, "Cancel");
        const DialogServices& s = dialog_services();
        std::array<std::uint8_t, 8> serial{};
        if (s.serial_number(serial.data())) {
            static constexpr char digits[] = "0123456789ABCDEF";
            std::string hex;
            // Two digits per byte, high half first, so 0x3C gives "3C"; the 8 bytes make 16
            // characters, four groups.
            for (std::uint8_t b : serial) hex += {digits[b >> 4], digits[b & 0x0F]};
            put_groups(dialog, id_serial_first, hex, 4);
        }
        std::array<char, token::reset_challenge_text_size> challenge{};
        // The reader session begins here and stays open while the dialog runs; if either step
        // fails, the challenge edits stay empty, and challenge_response_dialog ends the session
        // unless the result is OK.
        if (s.begin_token_reset() && s.token_reset_challenge(challenge.data(), challenge.size()))
            put_groups(dialog, id_challenge_first, challenge.data(), 8);
        platform::enable_item(dialog, platform::id_ok, false);
        // OK waits until all 16 response characters are typed; the first response edit takes the
        // focus.
        platform::focus_item(dialog, id_response_first);
    }
    void on_command(platform::Window dialog, std::uint32_t id, std::uint32_t code) override {
        if (id >= id_response_first && id < id_response_first + response_edits &&
            code == platform::notify_edit_change) {
            filter(dialog, id);
        } else if (id == platform::id_ok) {
            submit(dialog);
        } else if (id == platform::id_cancel) {
            platform::end_dialog(dialog, platform::id_cancel);
        }
    }

private:
    static std::u16string text_of(platform::Window dialog, std::uint32_t id) {
        // Room for 5 characters and a terminator, while limit_text keeps each edit at 4.
        char16_t buffer[group + 2] = {};
        platform::get_item_text(dialog, id, buffer, group + 2);
        return buffer;
    }
    static std::u16string response(platform::Window dialog) {
        std::u16string joined;
        for (std::uint32_t i = 0; i < response_edits; ++i) joined += text_of(dialog, id_response_first + i);
        return joined;
    }
    // Removes the first character that is not a hexadecimal digit, moves on when the edit is
    // full, and lets OK be pressed once the response is complete.
    static void filter(platform::Window dialog, std::uint32_t id) {
        // Only the first bad character is removed per notification: "1G2H" becomes "12H", and the
        // edit is rewritten with the caret at its end.
        std::u16string text = text_of(dialog, id);
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (is_hex(text[i])) continue;
            text.erase(i, 1);
            platform::set_item_text(dialog, id, text.c_str());
            platform::caret_to_end(dialog, id);
            break;
        }
        // A full edit passes the focus on, 1035 to 1036 and so on, with 1038 passing it to OK.
        if (text.size() == group)
            platform::focus_item(dialog, id + 1 < id_response_first + response_edits ? id + 1 : platform::id_ok);
        // Complete means 16 characters across all four edits, read back from the controls rather
        // than from this edit's filtered copy.
        const bool complete = response(dialog).size() == std::size_t{group} * response_edits;
        platform::enable_item(dialog, platform::id_ok, complete);
        if (complete) platform::focus_item(dialog, platform::id_ok);
    }
    static void submit(platform::Window dialog) {
        std::string answer;
        // Each UTF-16 unit is cut to one byte to give the response as plain characters.
        for (char16_t c : response(dialog)) answer += static_cast<char>(c);
        const DialogServices& s = dialog_services();
        // Only token editions go on to send the response; any other edition ends the dialog with
        // Cancel.
        if (!driver::is_token_edition(driver::edition_from_name(s.platform_name()))) {
            show_message("This operation is not supported yet.", platform::mb_icon_exclamation);
            platform::end_dialog(dialog, platform::id_cancel);
            return;
        }
        token::ResetStatus status;
        // A zero result accepts the response and ends with OK, leaving the session open for the
        // new password.
        if (s.token_reset_response(answer.c_str(), &status) == 0) {
            platform::end_dialog(dialog, platform::id_ok);
            return;
        }
        // The status word splits into two bytes, so 0x6982 gives sw1 0x69 and sw2 0x82.
        const unsigned sw1 = status.status_word >> 8, sw2 = status.status_word & 0xFFu;
        // A non-zero reader status puts the reader's own text before the user; otherwise the
        // system error is logged and the response itself is blamed.
        if (status.reader_status != 0) {
            const std::string text = token::reader_status_text(status.reader_status);
            diag::log_line(
                "Remote Pin reset authentication failed. %s. Driver return status: %lu. Smart card status: 0x%02X "
                "0x%02X.",
                text, status.reader_status, sw1, sw2);
            show_message(text.c_str(), message_style);
        } else {
            diag::log_line(
                "Remote Pin reset authentication failed. Windows last error: %lu. Smart card status: 0x%02X 0x%02X.",
                status.windows_error, sw1, sw2);
            show_message("Incorrect response string.", message_style);
        }
        // Any refusal ends the dialog with Cancel, which makes challenge_response_dialog end the
        // session.
        platform::end_dialog(dialog, platform::id_cancel);
    }
};

}  // namespace

int challenge_response_dialog() {
    ChallengeResponseHandler handler;
    const int result = static_cast<int>(
        run_modal(dlg_challenge_response, platform::foreground_window(), handler, platform::id_cancel));
    // Nothing follows a refused response: the reader session ends here.
    if (result != platform::id_ok) dialog_services().end_token_reset();
    return result;
}

int locked_token_dialog() {
    LockedTokenHandler handler;
    const int result =
        static_cast<int>(run_modal(dlg_token_locked, platform::foreground_window(), handler, platform::id_cancel));
    // The new-password dialog runs only after a remote reset whose response was accepted; its
    // result is not passed on, and the locked dialog's button id is returned.
    if (result == static_cast<int>(id_remote_reset) && challenge_response_dialog() == platform::id_ok)
        new_password_dialog();
    // Ends the reader session on every path, after the new-password dialog when there is one;
    // after a refused response this is the second call.
    dialog_services().end_token_reset();
    return result;
}

}  // namespace dvx::dialogs
