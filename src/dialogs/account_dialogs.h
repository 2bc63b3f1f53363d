// The dialogs around the remembered accounts: the automatic "logon as" choice after a reboot,
// the options dialog and the account list.
#pragma once

namespace dvx::dialogs {

// Template 104: 1 when an account was taken (OK, or the countdown ran out), else 0.
int logon_as_dialog();
// Template 106, then the dialog the user chose there; the options dialog's result.
int options_dialog();
// Template 105: delete accounts and save the rest.
int sso_accounts_dialog();

}  // namespace dvx::dialogs
