// The provider's dialogs that `cpsim dialog NAME` opens, by name: one list for the command line
// (options.cpp), for cpsim's own copy of the product (the host) and for the test-only module that
// cpsim.exe asks to open one (dvxcp_sim.dll's DvxSimDialog), so all of them know the same names.
#pragma once
#include <string>

namespace cpsim {

inline constexpr const char* dialog_names[] = {"password", "authenticate", "change-password", "new-password",
                                               "logon-as", "options",      "accounts"};

// Whether name is one of them.
bool is_dialog_name(const std::string& name);
// "password | authenticate | ..." for the usage line.
std::string dialog_name_list();
// Opens the dialog of that name and waits for it to end; false, *result untouched, for an
// unknown name. Needs the product's dialogs (named_dialog.cpp).
bool open_named_dialog(const std::string& name, int* result);

}  // namespace cpsim
