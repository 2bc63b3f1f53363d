// The provider's dialogs that `cpsim dialog NAME` opens, by name: one table for cpsim's own copy
// of the product (the host) and for the test-only module that cpsim.exe asks to open one
// (dvxcp_sim.dll's DvxSimDialog), so both builds know the same names.
#pragma once
#include <string>

namespace cpsim {

// "password | authenticate | ..." for the usage line.
std::string dialog_names();
// Opens the dialog of that name and waits for it to end; false, *result untouched, for an
// unknown name.
bool open_named_dialog(const std::string& name, int* result);

}  // namespace cpsim
