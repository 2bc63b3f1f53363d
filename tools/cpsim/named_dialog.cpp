#include "named_dialog.h"

#include "dialogs/account_dialogs.h"
#include "dialogs/password_dialogs.h"

namespace cpsim {

namespace {

struct NamedDialog {
    const char* name;
    int (*open)();
};

int dorvanix_password() { return dvx::dialogs::prompt_dorvanix_password(nullptr, nullptr); }

constexpr NamedDialog named_dialogs[] = {
    {"password", dorvanix_password},
    {"authenticate", dvx::dialogs::authenticate_by_policy},
    {"change-password", dvx::dialogs::change_dorvanix_password_dialog},
    {"new-password", dvx::dialogs::new_password_dialog},
    {"logon-as", dvx::dialogs::logon_as_dialog},
    {"options", dvx::dialogs::options_dialog},
    {"accounts", dvx::dialogs::sso_accounts_dialog},
};

}  // namespace

std::string dialog_names() {
    std::string names;
    for (const NamedDialog& d : named_dialogs) names.append(names.empty() ? "" : " | ").append(d.name);
    return names;
}

bool open_named_dialog(const std::string& name, int* result) {
    for (const NamedDialog& d : named_dialogs)
        if (name == d.name) {
            *result = d.open();
            return true;
        }
    return false;
}

}  // namespace cpsim
