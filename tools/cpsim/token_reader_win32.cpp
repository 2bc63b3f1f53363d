// cpsim.exe's side of a script's `card` step (token_reader.h): the logon token goes in or comes
// out now, in the reader of the machine dvxcp_sim.dll simulates (module_loader_win32.cpp hands
// it on); and the help desk's response to a remote reset, from that token. The timed moves
// (+MS, #N, @verify) and another token (swap) need cpsim's own reader and clock and are not
// here yet.
#include <cstdio>

#include "module_loader.h"
#include "module_output.h"
#include "token_reader.h"

namespace cpsim {

std::string check_card_step(const std::vector<std::string>& words) {
    if (words.empty() || (words[0] != "insert" && words[0] != "remove" && words[0] != "swap"))
        return "card takes insert, remove or swap, then optionally +MS, #N or @verify";
    if (words[0] == "swap" || words.size() > 1)
        return "in this build of cpsim the step 'card' takes only insert or remove, now: another token and the "
               "card's times are not available yet";
    return {};
}

std::string run_card_step(const std::vector<std::string>& words) {
    OwnOutput own;  // what the module wrote before comes first
    if (std::string problem = move_module_card(words[0]); !problem.empty()) return problem;
    std::printf(words[0] == "remove" ? "  [reader] the token is pulled out\n" : "  [reader] the logon token is put in\n");
    return {};
}

std::string help_desk_response(const std::string& challenge) { return module_help_desk_response(challenge); }

}  // namespace cpsim
