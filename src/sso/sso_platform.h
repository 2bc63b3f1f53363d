// What the store asks of the machine: where the platform keeps the accounts, and the computer
// name (which stands for the local machine in a domain).
#pragma once
#include <string>
#include <string_view>

#include "util/text.h"

namespace dvx::sso {

inline bool is_software_platform(std::string_view platform) { return util::equals_ignore_case(platform, "Software"); }

// The editions that keep the accounts on the user's token (directly or through the driver).
inline bool is_token_platform(std::string_view platform) {
    for (std::string_view p : {"E-Tessera", "BIO", "Bastion", "Roamer"}) {
        if (util::equals_ignore_case(platform, p)) return true;
    }
    return false;
}

// The computer name as UTF-16 (empty when it does not convert).
std::u16string computer_name_wide();

}  // namespace dvx::sso
