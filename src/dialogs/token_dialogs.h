// The token's dialogs: the locked-token dialog (115) with the remote reset by challenge and
// response (116, then the new password of 109), and the card message (118) that can wait for
// the token to be inserted or removed.
#pragma once
#include <cstdint>

#include "token/card_wait.h"

namespace dvx::dialogs {

// Template 115; the id of the button that closed it (1018 or 1019). On "Remote reset password"
// the challenge-response dialog follows and, when it succeeds, the new-password dialog; the
// reader is powered down and unlocked afterwards in every case.
int locked_token_dialog();
// Template 116: 1 when the token accepted the response, else 2.
int challenge_response_dialog();

// Template 118 without waiting; 1 when closed. Only OK and, when waiting, the token close the
// message (Escape does not); 2 when the dialog could not be shown.
int show_card_message(const char* text, bool show_ok);
// "e-tessera is not inserted..." closing once a token is present: 1 then.
int card_insertion_dialog();
// "You have inserted an incorrect smart card..." with OK, closing once the token is gone.
int card_removal_dialog();

// The dialogs the token layer's waits show, for token::set_token_ui_hooks (the provider adds
// whether the usage scenario is the logon).
token::TokenUiHooks token_ui_hooks_of_dialogs();

}  // namespace dvx::dialogs
