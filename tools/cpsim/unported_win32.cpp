// What cpsim.exe cannot do yet: the token reader's timed card moves and other tokens (the card
// going in and out now is token_reader_win32.cpp). Each answers so
// that a command line or a script asking for it ends with a clear message (system_port.h's
// check turns the commands and options away with exit_unavailable before the machine is read).
#include <cstdio>

#include "options.h"
#include "token_reader.h"

namespace cpsim {

const char* const token_usage = "";

bool has_token_reader() { return false; }
bool card_password_is(const std::string&) { return false; }
void keep_token_as_left() {}

}  // namespace cpsim
