/*
 * Opens a provider dialog by name: openers holds one opening function for each entry of
 * dialog_names, in the same order, and the first name that matches picks its function by index.
 */
#include "named_dialog.h"

#include <iterator>

#include "dialogs/account_dialogs.h"
#include "dialogs/password_dialogs.h"

namespace cpsim {

namespace {

// Gives the two-argument password prompt the no-argument shape that the table holds.
int dorvanix_password() { return dvx::dialogs::prompt_dorvanix_password(nullptr, nullptr); }

// In the order of dialog_names.
constexpr int (*openers[])() = {
    dorvanix_password,
    dvx::dialogs::authenticate_by_policy,
    dvx::dialogs::change_dorvanix_password_dialog,
    dvx::dialogs::new_password_dialog,
    dvx::dialogs::logon_as_dialog,
    dvx::dialogs::options_dialog,
    dvx::dialogs::sso_accounts_dialog,
};
static_assert(std::size(openers) == std::size(dialog_names), "a dialog for each name");

}  // namespace

bool open_named_dialog(const std::string& name, int* result) {
    for (std::size_t i = 0; i < std::size(dialog_names); ++i)
        if (name == dialog_names[i]) {
            *result = openers[i]();
            return true;
        }
    return false;
}

}  // namespace cpsim
