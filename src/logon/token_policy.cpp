/*
 * Gives the factors that re-authentication asks for on the token editions, after waiting for the
 * card. E-Tessera is fixed to password only. Other editions take bits 2 and 8 of the token's
 * re-authentication mode, so a mode of 10 gives password 2 and biometric 8. When the mode cannot
 * be read, the callers' values are left untouched.
 */
#include "logon/token_policy.h"

#include "diag/error_text.h"
#include "diag/log.h"
#include "token/attach_session.h"
#include "token/card_wait.h"

namespace dvx::logon {

void token_authentication_factors(driver::Edition edition, std::uint32_t* password, std::uint32_t* biometric) {
    token::wait_until_smart_card_is_inserted(false);
    if (edition == driver::Edition::e_tessera) {
        *password = 1;
        *biometric = 0;
        return;
    }
    std::uint32_t mode = 0;
    if (!token::read_token_reauthentication_mode(&mode)) {
        diag::log_line("Reading authentication mode failed. %s", diag::error_text());
        return;
    }
    *password = mode & 2;
    *biometric = mode & 8;
}

}  // namespace dvx::logon
