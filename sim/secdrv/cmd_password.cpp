// Password change: the generation-4 and generation-5 requests, and the rules every change passes
// (also the token's change, sub function 26).
#include <algorithm>
#include <cctype>

#include "secdrv/sim_state.h"

namespace dvx::sim::secdrv {

namespace {

// Needs at least one letter and at least one digit anywhere in the string, as std::isalpha and
// std::isdigit classify each byte.
bool complex_enough(const std::string& p) {
    const bool letter = std::any_of(p.begin(), p.end(), [](char ch) { return std::isalpha(static_cast<unsigned char>(ch)); });
    const bool digit = std::any_of(p.begin(), p.end(), [](char ch) { return std::isdigit(static_cast<unsigned char>(ch)); });
    return letter && digit;
}

// Byte offsets into the request block for one driver generation; password_field counts the
// terminator, so the longest password allowed is one byte shorter.
struct ChangeLayout {
    int generation;
    std::size_t password_field;  // bytes, terminator included
    std::size_t old_at, new_at, result1_at, result2_at;
};

constexpr ChangeLayout v4{4, 17, 25, 42, 59, 63};
// Example: generation 5 fields are 33 bytes, so new passwords may have up to 32 characters;
// generation 4 allows 16.
constexpr ChangeLayout v5{5, 33, 25, 58, 91, 95};

std::uint32_t change_request(Call& c, const ChangeLayout& l) {
    Config& cfg = c.cfg();
    // A request of the other generation answers invalid_function, as a command the driver does not
    // offer.
    if (cfg.driver_generation != l.generation) return status::invalid_function;
    // Both result words are cleared before any check, so each refusal leaves them zero unless a
    // length limit is written below.
    c.blk.put_u32(l.result1_at, 0);
    c.blk.put_u32(l.result2_at, 0);
    if (!cfg.preboot_logon) return status::not_available;
    // The user name is a 17-byte field at offset 8 in both layouts.
    const std::string user = field_string(c.blk.bytes(8, 17));
    std::string old_password = field_string(c.blk.bytes(l.old_at, l.password_field));
    std::string new_password = field_string(c.blk.bytes(l.new_at, l.password_field));
    std::uint32_t limit = 0;
    const std::uint32_t s = !same_user(cfg, user)
                                ? status::invalid_user
                                : change_password(cfg, old_password, new_password, l.password_field - 1, false, &limit);
    c.blk.put_u32(l.result1_at, limit);
    wipe(old_password);
    wipe(new_password);
    return s;
}

}  // namespace

// Checks run in a fixed order and the first failure is answered: changes forbidden by bit 1 of the
// strategy, wrong old password, too short, too long, same as current, in history, not complex. The
// token flag selects token status codes, except for complexity; limit receives the broken bound
// for length failures and 0 otherwise.
std::uint32_t change_password(Config& c, const std::string& old_password, const std::string& new_password,
                              std::size_t max_length, bool token, std::uint32_t* limit) {
    *limit = 0;
    if (c.change_strategy & 0x02) return token ? status::token_no_permission : status::access_denied;
    if (!same_password(c, old_password, c.password)) return token ? status::token_wrong_password : status::wrong_password;
    if (new_password.size() < c.min_password_length) {
        *limit = static_cast<std::uint32_t>(c.min_password_length);
        return token ? status::token_too_short : status::password_length;
    }
    if (new_password.size() > max_length) {
        *limit = static_cast<std::uint32_t>(max_length);
        return token ? status::token_too_long : status::password_length;
    }
    if (same_password(c, new_password, c.password)) return token ? status::token_same_password : status::password_recently_used;
    // Only the newest history_depth entries are compared, even if more are stored.
    const std::size_t depth = std::min(c.history_depth, c.password_history.size());
    for (std::size_t i = 0; i < depth; ++i)
        if (same_password(c, new_password, c.password_history[i]))
            return token ? status::token_recently_used : status::password_recently_used;
    if (c.require_complexity && !complex_enough(new_password)) return status::password_complexity;

    // The current password goes to the front of the history, then the list is trimmed to
    // history_depth, wiping each dropped entry; with depth 0 nothing is added and any stored
    // entries are wiped.
    if (c.history_depth > 0) c.password_history.insert(c.password_history.begin(), c.password);
    while (c.password_history.size() > c.history_depth) {
        wipe(c.password_history.back());
        c.password_history.pop_back();
    }
    wipe(c.password);
    c.password = new_password;
    return status::ok;
}

void add_password_handlers(HandlerTable& t) {
    t[QRVSEC_CHANGE_PASSWORD_V4] = [](Call& c) { return change_request(c, v4); };
    t[QRVSEC_CHANGE_PASSWORD] = [](Call& c) { return change_request(c, v5); };
}

}  // namespace dvx::sim::secdrv
