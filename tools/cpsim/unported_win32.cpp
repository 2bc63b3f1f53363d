// What cpsim.exe cannot do yet: the machine report read through the product's code (the token
// reader's moves are token_reader_win32.cpp). Each answers so
// that a command line or a script asking for it ends with a clear message (system_port.h's
// check turns the commands and options away with exit_unavailable before the machine is read).
#include <cstdio>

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

void print_policies_and_accounts(std::FILE* out, const std::string&) {
    std::fprintf(out, "Policies and remembered accounts: not read by this build of cpsim yet.\n");
}

bool remember_account(const std::string&, const std::string&, std::string* error) {
    *error = std::string("the command 'remember' ") + not_here;
    return false;
}

}  // namespace cpsim
