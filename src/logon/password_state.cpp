/*
 * Keeps the two passwords in a function-local static, each as a wide string with a presence flag,
 * so an empty kept password is still told apart from none. replace and drop wipe the old text and
 * release its buffer before storing or forgetting. The getters return pointers into the strings,
 * valid only until the next replace, drop or reset.
 */
#include "logon/password_state.h"

#include "diag/log.h"
#include "util/wipe.h"

namespace dvx::logon {

namespace {

struct PasswordState {
    std::u16string secret;
    bool has_secret = false;
    std::u16string new_password;
    bool has_new_password = false;
};

PasswordState& state() {
    static PasswordState s;
    return s;
}

void replace(std::u16string& slot, bool& present, const char16_t* password) {
    util::secure_wipe(slot);
    // Releasing the wiped allocation before reserving means the new text never lands in a buffer
    // that still holds an earlier, longer password.
    slot.shrink_to_fit();
    // Reserve first so that the text is written once into a buffer that is wiped later.
    std::size_t n = 0;
    while (password && password[n]) ++n;
    // The reserve of n + 1 includes the terminator that c_str needs, so append does not reallocate
    // and leave an unwiped copy behind.
    slot.reserve(n + 1);
    if (password) slot.append(password, n);
    // The flag is set even for a null password, so kept_secret then returns an empty string rather
    // than null.
    present = true;
}

void drop(std::u16string& slot, bool& present) {
    util::secure_wipe(slot);
    slot.shrink_to_fit();
    present = false;
}

}  // namespace

void keep_secret(const char16_t* password) {
    diag::debug_line("Keep secret");
    replace(state().secret, state().has_secret, password);
}

void destroy_secret() {
    diag::debug_line("Destroy secret");
    drop(state().secret, state().has_secret);
}

const char16_t* kept_secret() { return state().has_secret ? state().secret.c_str() : nullptr; }

void set_new_password(const char16_t* password) {
    replace(state().new_password, state().has_new_password, password);
}

void destroy_new_password() {
    diag::debug_line("Destroy new password");
    drop(state().new_password, state().has_new_password);
}

const char16_t* pending_new_password() {
    return state().has_new_password ? state().new_password.c_str() : nullptr;
}

void reset_password_state() {
    drop(state().secret, state().has_secret);
    drop(state().new_password, state().has_new_password);
}

}  // namespace dvx::logon
