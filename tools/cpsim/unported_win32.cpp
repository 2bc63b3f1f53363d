// What cpsim.exe answers for the host's own token reader (token_reader.cpp): the token is
// dvxcp_sim.dll's (token_reader_win32.cpp moves it; module_loader_win32.cpp carries it from one
// load to the next), so there is nothing to keep here, and the card's password is the loaded
// module's card's.
#include <cstdio>

#include "module_loader.h"
#include "options.h"
#include "token_reader.h"

namespace cpsim {

const char* const token_usage = "";

bool has_token_reader() { return false; }
bool card_password_is(const std::string& password) { return module_card_password_is(password); }
void keep_token_as_left() {}

}  // namespace cpsim
