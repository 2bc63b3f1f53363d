// Waiting for the token, making sure it is the token used at logon, and deciding whether a
// failed card command is worth another attempt. Every token operation of the program runs
// through these.
//
// The token layer sits below the dialogs: the windows these waits show come through
// TokenUiHooks, which the dialogs layer (or a test) installs. Without hooks nothing is shown,
// and a wait for a token that is not there gives up instead of blocking for ever.
#pragma once
#include <cstdint>

namespace dvx::token {

struct TokenUiHooks {
    // The card message that closes once a token is present; false when it ended without one.
    bool (*card_insertion_dialog)() = nullptr;
    // The "incorrect token" card message with OK, closing when the token is removed.
    void (*card_removal_dialog)() = nullptr;
    // The progress text (text from the catalogue; null closes it).
    void (*show_wait_message)(const char* text) = nullptr;
    void (*close_wait_message)() = nullptr;
    // Whether the usage scenario is the logon (no progress text is shown there).
    bool (*logon_scenario)() = nullptr;
};

void set_token_ui_hooks(const TokenUiHooks& hooks);
const TokenUiHooks& token_ui_hooks();

// Waits until the token used at logon is in the reader. False when the wait gave up (no
// insertion dialog, or it ended without a token).
bool wait_until_smart_card_is_inserted(bool quiet);

// Whether the token in the reader is the one used at logon. `check_possible` is preset to false
// and set once the check could be run.
bool is_same_card(bool* check_possible);

// Whether a card command that ended with reader status `reader_status` and `status_word` should
// be tried again; `wait_text` (or null) is shown while the reader is locked elsewhere.
bool usb_e_tessera_can_retry(std::uint32_t reader_status, std::uint16_t status_word, const char* wait_text);

}  // namespace dvx::token
