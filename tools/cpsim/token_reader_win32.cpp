// cpsim.exe's side of a script's `card` step (token_reader.h): the logon token goes in or comes
// out, or another token goes in, in the reader of the machine dvxcp_sim.dll simulates
// (module_loader_win32.cpp hands it on, with the times: +MS on the real clock, #N and @verify at
// the module's requests); and the help desk's response to a remote reset, from that token.
#include <cstdio>

#include "module_loader.h"
#include "module_output.h"
#include "reader/card_move.h"
#include "token_reader.h"

namespace cpsim {

std::string check_card_step(const std::vector<std::string>& words) {
    dvx::sim::reader::CardMove move;
    return dvx::sim::reader::parse_card_move(words, &move);
}

std::string run_card_step(const std::vector<std::string>& words) {
    OwnOutput own;  // what the module wrote before comes first
    if (std::string problem = move_module_card(words); !problem.empty()) return problem;
    dvx::sim::reader::CardMove move;
    dvx::sim::reader::parse_card_move(words, &move);
    if (move.when == dvx::sim::reader::CardMove::When::now)
        std::printf("  [reader] %s\n", dvx::sim::reader::card_move_text(move.action));
    return {};
}

void apply_token_options(const std::map<std::string, std::string>& steps, std::map<std::string, std::string>*) {
    set_module_card_steps(steps);
}

std::string help_desk_response(const std::string& challenge) { return module_help_desk_response(challenge); }

}  // namespace cpsim
