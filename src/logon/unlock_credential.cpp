#include "logon/unlock_credential.h"

#include <algorithm>
#include <string>

#include "diag/catalogue.h"
#include "diag/log.h"
#include "diag/text_convert.h"
#include "logon/default_user.h"
#include "driver/queries/edition.h"
#include "logon/logon_ui.h"
#include "logon/stored_credential.h"
#include "logon/user_id.h"
#include "sso/sso_store.h"
#include "util/wipe.h"

namespace dvx::logon {

using driver::Edition;
using driver::current_edition;
using driver::is_driver_token_edition;
using driver::is_token_edition;

namespace {

constexpr std::uint32_t session_chars = 512;
constexpr std::uint32_t prompt_chars = 256;

void copy_text(std::u16string_view text, char16_t* out, std::uint32_t chars) {
    if (!out || chars == 0) return;
    const std::size_t n = std::min<std::size_t>(text.size(), chars - 1);
    std::copy_n(text.data(), n, out);
    out[n] = u'\0';
}

// The password of the SSO store's preselected account into `password`; false when none.
bool preselected_password(char16_t* password, std::uint32_t chars) {
    std::uint32_t index = 0;
    if (!sso::select_default_sso_account(&index) || index == 0) return false;
    const sso::sso_account* account = sso::sso_account_at(static_cast<int>(index - 1));
    if (!account) return false;
    copy_text(account->password, password, chars);
    return true;
}

void switch_default_user(const char16_t* user, const char16_t* domain) {
    std::u16string name = is_local_user(domain) ? std::u16string(user) : std::u16string(domain) + u"\\" + user;
    set_default_user(name.c_str());
    diag::debug_line("(1) Switch default_user to: %S", name.c_str());
}

// Asks for the Windows password. OK: the typed text is the password. Cancel on a token
// edition: the SSO store is asked once more, as a token put in meanwhile may hold the account;
// with nothing new the user has declined and there is no credential (false). Cancel on other
// editions, or a prompt that cannot be shown: the unlock goes on with an empty password.
bool prompt_for_password(char16_t* password, std::uint32_t chars) {
    diag::debug_line("Windows password is unknown, prompt the user to enter the Windows password.");
    const Edition edition = current_edition();
    const bool token_edition = is_token_edition(edition) || is_driver_token_edition(edition);
    util::SecretArray<char, prompt_chars> typed;
    diag::debug_line("Prompt for Windows password.");
    const int answer =
        logon_ui().prompt_password(diag::translate_text("Windows password:"), typed.bytes.data(), prompt_chars);
    if (answer == prompt_ok) {
        util::SecretArray<char16_t, prompt_chars> wide;
        diag::to_wide_by_system_cp(typed.bytes.data(), wide.bytes.data(), sizeof wide.bytes);
        copy_text(wide.bytes.data(), password, chars);
        return true;
    }
    if (answer != prompt_cancel || !token_edition) return true;
    diag::debug_line("User pressed cancel when prompted to enter Windows password.");
    if (preselected_password(password, chars)) return true;
    util::secure_wipe(password, chars * sizeof(char16_t));
    diag::log_line(
        "Windows password prompt cancelled and no single sign-on account found: the unlock is not finished.");
    return false;
}

}  // namespace

bool get_unlock_credential(char16_t* user, std::uint32_t user_chars, char16_t* password, std::uint32_t password_chars,
                           char16_t* domain, std::uint32_t domain_chars, int prompt) {
    load_credential(user, user_chars * 2, password, password_chars * 2, domain, domain_chars * 2);
    char16_t session_user[session_chars] = {};
    char16_t session_domain[session_chars] = {};
    get_session_user(session_user, sizeof session_user, session_domain, sizeof session_domain);

    const bool same_user = equals_ignore_case(user, session_user);
    const bool same_domain = equals_ignore_case(domain, session_domain) || domain[0] == 0;
    const bool session_is_local = session_domain[0] != 0 && is_local_user(session_domain);
    if (same_user && (same_domain || session_is_local)) return true;

    switch_default_user(session_user, session_domain);
    copy_text(session_user, user, user_chars);
    copy_text(session_domain, domain, domain_chars);
    util::secure_wipe(password, password_chars * sizeof(char16_t));
    if (preselected_password(password, password_chars) || !prompt) return true;
    return prompt_for_password(password, password_chars);
}

}  // namespace dvx::logon
