// Process-wide state of the single sign-on store, kept in one place: the account table (newest
// first), the cache of the stored blob and the shared account-name buffer. Driven from one
// thread at a time, not locked.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sso/sso_store.h"

namespace dvx::sso {

struct SsoState {
    std::vector<sso_account> table;  // at most sso_max_accounts entries
    std::array<std::uint8_t, sso_blob_size> cache{};
    bool cache_valid = false;
    std::u16string name;  // the buffer sso_account_name hands out
};

SsoState& sso_state();
// Frees every entry (each wipes its strings on the way).
void clear_sso_table();

// "user" when the domain is empty, else "domain\user".
std::u16string make_account_name(std::u16string_view user_id, std::u16string_view domain);
// Equal texts when ASCII letters are folded to one case.
bool names_equal(std::u16string_view a, std::u16string_view b);

}  // namespace dvx::sso
