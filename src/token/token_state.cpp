/*
 * Holds the one process-wide TokenState, created on first use.
 */
#include "token/token_state.h"

namespace dvx::token {

TokenState& token_state() {
    static TokenState state;
    return state;
}

// Every field returns to its default.
void reset_token_state() { token_state() = TokenState{}; }

}  // namespace dvx::token
