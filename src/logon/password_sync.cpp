/*
 * Brings the Dorvanix password in line with a changed Windows password. synchronize_password
 * passes three gates and returns 1 at any gate that ends the work: the policy must ask for
 * synchronization, the Windows user must match the pre-boot user ignoring case, and the new
 * Windows password must not already be accepted. Past them it obtains the existing Dorvanix
 * password, derives the new one from the Windows password and hands both to
 * change_dorvanix_password. It then tells the user whether the password changed. The wide entry
 * first converts its inputs into 1024-byte secret copies.
 */
#include "logon/password_sync.h"

#include <algorithm>
#include <cstring>

#include "diag/log.h"
#include "diag/text_convert.h"
#include "logon/dorvanix_password_change.h"
#include "logon/logon_policy.h"
#include "logon/logon_ui.h"
#include "logon/password_check.h"
#include "logon/preboot_user.h"
#include "util/text.h"
#include "util/wipe.h"

namespace dvx::logon {

namespace {

// Both Dorvanix passwords are held in 512-byte secret arrays, and this is also the capacity handed
// to the prompt.
constexpr std::uint32_t prompt_size = 512;
constexpr std::size_t wide_copy_size = 1024;

// The existing Dorvanix password: the old Windows password when the driver accepts it, else
// asked for. False when the user declined.
bool old_dorvanix_password(const char* old_windows, util::SecretArray<char, prompt_size>& out) {
    // The check runs with report 0, so a mismatch shows nothing here; the user learns of it only
    // through the warning that follows.
    if (old_windows && check_preboot_password(old_windows, 0) == 0) {
        diag::debug_line("The old windows password is the same as dorvanix password.");
        std::strncpy(out.bytes.data(), old_windows, prompt_size - 1);
        return true;
    }
    diag::log_line("Dorvanix password is unknown. Prompt for Dorvanix password.");
    logon_ui().message_box(
        "For password synchronization with Windows password, you need to provide your existing Dorvanix\xAE password.",
        box_warning);
    // Asked again after a wrong password; a user who cancels stops here.
    for (;;) {
        // The size is reset on each round because the prompt overwrites it with the returned
        // length.
        std::uint32_t size = prompt_size;
        const int answer = logon_ui().prompt_dorvanix_password(out.bytes.data(), &size);
        if (answer == prompt_ok) return true;
        // An answer of 0 means the typed password was judged wrong, so the loop asks again; any
        // other answer but prompt_ok ends it as declined.
        if (answer != 0) {
            diag::log_line("User has canceled the Dorvanix password prompt. Password is not synchronized.");
            return false;
        }
    }
}

// The new Dorvanix password: the new Windows password, cut to the longest the driver takes.
void new_dorvanix_password(const char* new_windows, util::SecretArray<char, prompt_size>& out) {
    // Example with a 16-character limit: a 20-character Windows password copies 16 characters,
    // then logs and warns. Exactly 16 characters only logs, and 10 characters does neither.
    const std::size_t longest = max_dorvanix_password_length();
    const std::size_t length = std::strlen(new_windows);
    std::memcpy(out.bytes.data(), new_windows, std::min(length, longest));
    if (length < longest) return;
    diag::log_line(longest == 32 ? "Get the first 32 characters from windows password."
                                 : "Get the first 16 characters from windows password.");
    if (length == longest) return;
    logon_ui().message_box(longest == 32 ? "Your current Windows password is too long for Dorvanix\xAE password. "
                                           "Only the first 32 characters will be used for Dorvanix\xAE password."
                                         : "Your current Windows password is too long for Dorvanix\xAE password. "
                                           "Only the first 16 characters will be used for Dorvanix\xAE password.",
                           box_warning);
}

}  // namespace

int synchronize_password(const char* user, const char* new_password, const char* old_password) {
    if (!password_sync_required()) {
        diag::debug_line("No password synchronization.");
        return 1;
    }
    diag::debug_line("Password synchronization.");
    // A null Windows user compares as empty, so it matches only when the driver names no pre-boot
    // user either.
    if (!util::equals_ignore_case(refresh_preboot_user_id(), user ? user : "")) {
        diag::log_line("Windows user id and Dorvanix user id are different.");
        diag::log_line("Password is not synchronized.");
        return 1;
    }
    diag::debug_line("Windows user id is the same as Dorvanix user id.");
    if (!new_password) new_password = "";
    // The new Windows password already works as the Dorvanix password, so nothing needs to change
    // and no message is shown.
    if (check_preboot_password(new_password, 0) == 0) return 1;
    diag::log_line("Windows password and Dorvanix password are different.");

    util::SecretArray<char, prompt_size> old_dorvanix, new_dorvanix;
    int result = 0;
    // A declined prompt leaves result at 0, so the user is told that the Dorvanix password remains
    // intact.
    if (old_dorvanix_password(old_password, old_dorvanix)) {
        new_dorvanix_password(new_password, new_dorvanix);
        result = change_dorvanix_password(old_dorvanix.bytes.data(), new_dorvanix.bytes.data(), 1);
    }
    // Only a result of exactly 1 counts as changed; any other value gives the remains-intact box
    // and is returned unchanged.
    if (result == 1) {
        logon_ui().message_box("Your Dorvanix\xAE password has been changed to your Windows password.", box_warning);
        diag::log_line("Dorvanix password is now the same as Windows password.");
    } else {
        logon_ui().message_box("Your Dorvanix\xAE password remains intact.", box_warning);
    }
    return result;
}

int synchronize_password_wide(const char16_t* user, const char16_t* new_password, const char16_t* old_password) {
    util::SecretArray<char, wide_copy_size> user8, new8, old8;
    // Null inputs become empty texts, except the old password, which stays null so that the
    // old-password check is skipped instead of being tried with an empty text.
    diag::to_ansi_by_system_cp(user ? user : u"", user8.bytes.data(), wide_copy_size);
    diag::to_ansi_by_system_cp(new_password ? new_password : u"", new8.bytes.data(), wide_copy_size);
    if (old_password) diag::to_ansi_by_system_cp(old_password, old8.bytes.data(), wide_copy_size);
    return synchronize_password(user8.bytes.data(), new8.bytes.data(), old_password ? old8.bytes.data() : nullptr);
}

}  // namespace dvx::logon
