// The message table of dvxw2k.sys: texts for the statuses this driver writes that the product's
// fixed status texts do not cover.
#include "secdrv/secdrv_sim.h"

namespace dvx::sim::secdrv {

// The map is built on the first call as a function-local static, so every call returns the same
// map and it is initialised only once, even with concurrent first callers.
const std::map<std::uint32_t, std::string>& message_table() {
    // The map is keyed by status code, and two codes share the recently-used text. If two of the
    // listed constants were equal, the initializer-list constructor would keep only the first
    // pair.
    static const std::map<std::uint32_t, std::string> table = {
        {status::token_recently_used, "The new password has been used recently."},
        {status::token_same_password, "The new password is the same as the old password."},
        {0x8043, "The password does not meet the password rules of the token."},
        {status::token_too_short, "The new password is too short."},
        {status::token_too_long, "The new password is too long."},
        {status::token_no_permission, "The user is not allowed to change the password."},
        {status::token_wrong_password, "The token rejected the password."},
        {status::token_locked, "The token is locked after too many wrong passwords."},
        {status::device_busy, "The protected disk area is in use by another process."},
        {status::buffer_too_small, "The buffer is too small for the requested data."},
        {status::object_not_found, "The physical disk does not exist."},
        {status::wrong_password, "The password is not correct."},
        {status::password_length, "The length of the new password is not allowed."},
        {status::password_recently_used, "The new password has been used recently."},
        {status::password_complexity, "The new password does not meet the complexity requirements."},
    };
    // install registers this map with the host machine as the message file of driver_file.
    return table;
}

}  // namespace dvx::sim::secdrv
