// Shows the provider's dialogs as text, as a person at the screen would see them (title, labels,
// fields with passwords masked, buttons with their state), and answers them from the command
// line's script (--answer). The host build's dialogs are its window model (dialog_view.cpp);
// cpsim.exe's are the real windows the module opens (dialog_view_win32.cpp).
#pragma once
#include <string>
#include <vector>

namespace cpsim {

// One scripted answer: type:ID=TEXT, click:ID, select:ID=INDEX, key, wait:MS, box:BUTTON, or
// `response` (the remote-reset dialog gets the response the help desk reads out, then OK).
// False when the text is none of these.
bool add_dialog_answer(const std::string& answer);
// Whether the text is one of those forms.
bool check_dialog_answer(const std::string& answer);
// Gives the answer to the dialogs shown from now on (a script's step).
bool queue_dialog_answer(const std::string& answer);

// Prints every dialog and message box when it appears (in cpsim's runs and in the module's).
// Empty, or why the dialogs cannot be shown at all (cpsim.exe without a display): the run must
// not start then, as the module's first dialog would fail and its flow take another way.
std::string install_dialog_view();
// Whether the dialogs that appear from now on are printed (they are still answered): cpsim.exe's
// report loads the module only to read the machine, and the windows of that load (the token's
// "Reading data" progress) are no part of the story. The host's report shows none.
void print_dialogs(bool printed);

// `cpsim dialog NAME`: opens one dialog (password, authenticate, change-password, new-password,
// logon-as, options, accounts) on the machine and prints what it showed and how it ended: in
// cpsim's own copy of the product (the host), or in the module at module_path (cpsim.exe).
int show_dialog(const std::vector<std::string>& arguments, const std::string& module_path);

}  // namespace cpsim
