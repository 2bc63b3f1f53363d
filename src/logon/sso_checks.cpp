// The logon decisions that rest on the SSO store.
#include <string>

#include "diag/log.h"
#include "logon/default_user.h"
#include "driver/queries/edition.h"
#include "logon/logon_policy.h"
#include "logon/user_id.h"
#include "platform/session.h"
#include "sso/sso_store.h"

namespace dvx::logon {

std::uint32_t authentication_after_logoff() {
    const std::uint32_t value = read_provider_value(value_authentication_after_logoff);
    if (driver::current_edition() != driver::Edition::software) return value;
    // On Software the setting counts only while the SSO store holds at least one account, and only
    // its lowest bit: a stored 3 gives 1 with accounts and 0 without. Other editions return the
    // value untouched.
    return sso::sso_account_count() > 0 ? (value & 1) : 0;
}

int logged_on_user_in_sso_store() {
    std::u16string user, domain;
    if (!platform::session_user(&user, &domain) || user.empty()) {
        // Nobody is logged on: there is no session user to make the default.
        diag::debug_line("Logged user's credential is NOT in the database.");
        return 0;
    }
    std::u16string name = user;
    if (!equals_ignore_case(domain, computer_name_wide())) {
        diag::debug_line("Current domain: %S", domain);
        name = domain + u"\\" + user;
    }
    diag::debug_line("(2) Switch default_user to: %S", name);
    // The default user stays switched even when the account turns out not to be in the store.
    set_default_user(name.c_str());
    std::uint32_t index = 0;
    // An index of 0 counts as not found, even when the selection call succeeds.
    if (sso::select_default_sso_account(&index) && index != 0) {
        diag::debug_line("Logged user's credential is in the database.");
        return 1;
    }
    diag::debug_line("Logged user's credential is NOT in the database.");
    return 0;
}

}  // namespace dvx::logon
