// What cpsim.exe cannot do yet: the token reader's timed card moves and other tokens (the card
// going in and out now is token_reader_win32.cpp), the dialogs
// answered from a script, the machine report read through the product's code. Each answers so
// that a command line or a script asking for it ends with a clear message (system_port.h's
// check turns the commands and options away with exit_unavailable before the machine is read).
#include <cstdio>

#include "dialog_view.h"
#include "machine_report.h"
#include "options.h"
#include "token_reader.h"

namespace cpsim {

namespace {
constexpr const char* not_here = "is not available in this build of cpsim yet";
}

const char* const token_usage = "";

bool has_token_reader() { return false; }
bool card_password_is(const std::string&) { return false; }
void keep_token_as_left() {}
std::string help_desk_response(const std::string&) { return {}; }

// --answer is taken here and turned away with the other options this build lacks; a script's
// answer step does not parse.
bool add_dialog_answer(const std::string&) { return true; }
bool check_dialog_answer(const std::string&) { return false; }
bool queue_dialog_answer(const std::string&) { return false; }
void install_dialog_view() {}
int show_dialog(const std::vector<std::string>&) {
    std::fprintf(stderr, "cpsim: the command 'dialog' %s\n", not_here);
    return exit_unavailable;
}

void print_policies_and_accounts(std::FILE* out, const std::string&) {
    std::fprintf(out, "Policies and remembered accounts: not read by this build of cpsim yet.\n");
}

bool remember_account(const std::string&, const std::string&, std::string* error) {
    *error = std::string("the command 'remember' ") + not_here;
    return false;
}

}  // namespace cpsim
