/*
 * Holds the demo story as one script and makes copies of it in which another Windows account takes
 * the place of demo_account.
 */
#include "demo_story.h"

namespace cpsim {

const char* const demo_script = R"(# First logon: alice types her Windows account; the tile remembers it.
logon
type "User Name" CORP\alice
type Password Secret12
submit
expect logged-on
# After a reboot the tile counts down to the remembered account and logs on by itself.
reboot
answer wait:10000
logon
expect logged-on
# She locks the workstation and unlocks it with her Dorvanix password.
lock
unlock
type "Enter your Dorvanix" Secret12
submit
expect unlocked
# Her Windows password expires: the next logon is refused and the tile shows its change page.
expire CORP\alice
reboot
answer wait:10000
logon
expect refused
type "Windows password" Secret12
type "New Windows password" Autumn-27
type "Confirm new Windows password" Autumn-27
submit
expect changed
# Windows changed it; the tile logs on with the new password by itself.
expect logged-on
)";

std::string demo_script_for(const std::string& account) {
    std::string script = demo_script;
    const std::string name = demo_account;
    // Each search resumes just past the account it inserted, so an account that itself contains
    // the name is not matched again. This covers the typed user name and the expire step; an empty
    // account simply removes the name.
    for (std::size_t at = script.find(name); at != std::string::npos; at = script.find(name, at + account.size()))
        script.replace(at, name.size(), account);
    return script;
}

}  // namespace cpsim
