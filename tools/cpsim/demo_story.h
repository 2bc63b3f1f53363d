// The demo: the product's story in one run on a fresh machine.
#pragma once
#include <string>

namespace cpsim {

// The Windows account of the story and its passwords. The first Windows password is the
// pre-boot (Dorvanix) password of the demo machine, so the first logon finds them in step.
inline constexpr const char* demo_account = "CORP\\alice";
inline constexpr const char* demo_first_password = "Secret12";
inline constexpr const char* demo_new_password = "Autumn-27";
// The pre-boot policy of the story: password authentication (bits 29-30 = 1) and password
// synchronization (bit 25).
inline constexpr const char* demo_policy_word = "0x22000000";

// The story's steps in the script language (the README describes it).
extern const char* const demo_script;
// The same steps for another Windows account in the place of demo_account.
std::string demo_script_for(const std::string& account);

}  // namespace cpsim
