// The card message (template 118): a text, an OK button when asked for, and on the token
// editions a look at the token every 500 ms that closes the message once the token has been
// inserted or removed.
#include "diag/log.h"
#include "dialogs/dialog_frame.h"
#include "dialogs/dialog_services.h"
#include "dialogs/dialog_templates.h"
#include "dialogs/progress_windows.h"
#include "dialogs/token_dialogs.h"
#include "driver/queries/edition.h"

namespace dvx::dialogs {

namespace {

constexpr std::uint32_t id_text = 1040;
// Timer ids for the two kinds of wait; close kills both, whichever one was set.
constexpr std::uint32_t timer_insertion = 1125;
constexpr std::uint32_t timer_removal = 1126;
constexpr std::uint32_t look_ms = 500;

const char* const not_inserted_text = "e-tessera is not inserted.\nPlease insert your smart card or token now.";
const char* const wrong_card_text =
    "You have inserted an incorrect smart card or token.\r\nPlease insert the smart card or token that you used for "
    "logon.";

// One request for each public entry point: the text, whether OK is shown, and which change of the
// token ends the message.
struct CardMessageRequest {
    const char* text = "";
    bool show_ok = false;
    bool wait_insertion = false;
    bool wait_removal = false;
};

bool token_platform() {
    const driver::Edition e = driver::edition_from_name(dialog_services().platform_name());
    // Either kind of token edition counts; the timers below start only on these.
    return driver::is_token_edition(e) || driver::is_driver_token_edition(e);
}

class CardMessageHandler final : public platform::DialogHandler {
public:
    explicit CardMessageHandler(const CardMessageRequest& request) : request_(request) {}

    void on_init(platform::Window dialog) override {
        init_dialog_frame(dialog);
        // Without show_ok the OK button is hidden and disabled, so only a timer can close the
        // message.
        platform::show_item(dialog, platform::id_ok, request_.show_ok);
        platform::enable_item(dialog, platform::id_ok, request_.show_ok);
        set_translated_text(dialog, id_text, request_.text);
        set_translated_text(dialog, platform::id_ok, "OK");
        if (request_.wait_insertion && token_platform()) platform::set_timer(dialog, timer_insertion, look_ms);
        if (request_.wait_removal && token_platform()) {
            bool present = true;
            // If the token is already out, the message ends at once with id_ok and no timer is
            // started; a failed query leaves present true and the wait begins.
            if (dialog_services().token_present(&present) && !present) {
                platform::end_dialog(dialog, platform::id_ok);
                return;
            }
            platform::set_timer(dialog, timer_removal, look_ms);
        }
    }
    void on_timer(platform::Window dialog, std::uint32_t id) override {
        // A failed query leaves present true, so an insertion wait closes only on a successful
        // look, and a removal wait keeps waiting.
        bool present = true;
        if (id == timer_insertion) {
            diag::debug_line("WM_TIMER_LOOK_FOR_SMART_CARD_INSERTION");
            if (dialog_services().token_present(&present) && present) close(dialog);
        } else if (id == timer_removal) {
            diag::debug_line("WM_TIMER_LOOK_FOR_SMART_CARD_REMOVAL");
            if (dialog_services().token_present(&present) && !present) close(dialog);
        }
    }
    // Only OK and the looks at the token close the message: Escape (IDCANCEL) does not end a
    // wait for the token.
    void on_command(platform::Window dialog, std::uint32_t id, std::uint32_t) override {
        if (id == platform::id_ok) close(dialog);
    }

private:
    static void close(platform::Window dialog) {
        platform::kill_timer(dialog, timer_insertion);
        platform::kill_timer(dialog, timer_removal);
        platform::end_dialog(dialog, platform::id_ok);
    }
    CardMessageRequest request_;
};

int run_card_message(const CardMessageRequest& request) {
    CardMessageHandler handler(request);
    return static_cast<int>(run_modal(dlg_card_message, platform::foreground_window(), handler, platform::id_cancel));
}

// True only when the insertion message ended with id_ok.
bool insertion_hook() { return card_insertion_dialog() == platform::id_ok; }
void removal_hook() { card_removal_dialog(); }

}  // namespace

// A plain message: neither wait is set, so only OK (when shown) ends it.
int show_card_message(const char* text, bool show_ok) { return run_card_message({text, show_ok, false, false}); }

// No OK button: the message waits for insertion.
int card_insertion_dialog() { return run_card_message({not_inserted_text, false, true, false}); }

// OK is shown, and a removal look also closes the message.
int card_removal_dialog() { return run_card_message({wrong_card_text, true, false, true}); }

// Gives the token layer the card messages and the wait message functions through these callbacks.
token::TokenUiHooks token_ui_hooks_of_dialogs() {
    token::TokenUiHooks hooks;
    hooks.card_insertion_dialog = insertion_hook;
    hooks.card_removal_dialog = removal_hook;
    hooks.show_wait_message = show_wait_message;
    hooks.close_wait_message = close_wait_message;
    return hooks;
}

}  // namespace dvx::dialogs
