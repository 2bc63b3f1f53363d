// A move of the person at the token reader, as a script's `card` step writes it: insert (the
// logon token), remove, or swap (another token in its place), now, after +MS milliseconds, or
// (remove only) just before the N-th request from now that reaches the token (#N) or as the next
// password check reaches it (@verify). cpsim reads it from a script and dvxcp_sim.dll from its
// DvxSimCard; both read it here, so that both take the same words.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace dvx::sim::reader {

enum class CardAction { insert, remove, swap };

struct CardMove {
    enum class When { now, after_ms, before_request, at_password_check };
    CardAction action = CardAction::insert;
    When when = When::now;
    std::uint64_t n = 0;  // the milliseconds (after_ms) or the request from now (before_request)
};

// What the person did, as cpsim's "[reader]" line says it.
inline const char* card_move_text(CardAction action) {
    return action == CardAction::remove ? "the token is pulled out"
           : action == CardAction::swap ? "another token is put in"
                                        : "the logon token is put in";
}

// "" and *move set, or what is wrong with the words.
inline std::string parse_card_move(const std::vector<std::string>& words, CardMove* move) {
    CardMove m;
    if (words.empty() || (words[0] != "insert" && words[0] != "remove" && words[0] != "swap"))
        return "card takes insert, remove or swap, then optionally +MS, #N or @verify";
    m.action = words[0] == "insert" ? CardAction::insert : words[0] == "remove" ? CardAction::remove : CardAction::swap;
    if (words.size() > 1) {
        const std::string& when = words[1];
        if (when == "@verify") {
            if (m.action != CardAction::remove) return "only the token's removal waits for the password check";
            m.when = CardMove::When::at_password_check;
        } else {
            if (words.size() > 2 || when.size() < 2 || (when[0] != '+' && when[0] != '#') ||
                when.find_first_not_of("0123456789", 1) != std::string::npos || when.size() > 10)
                return "card's time is +MS (milliseconds of the virtual clock from now), #N (before the N-th request "
                       "from now that reaches the token) or @verify (as the next password check reaches the token)";
            if (when[0] == '#' && m.action != CardAction::remove) return "at a request (#N) the token can only be pulled out";
            m.when = when[0] == '+' ? CardMove::When::after_ms : CardMove::When::before_request;
            m.n = std::strtoull(when.c_str() + 1, nullptr, 10);
        }
    }
    *move = m;
    return {};
}

}  // namespace dvx::sim::reader
