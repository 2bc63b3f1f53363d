// Who may change the module's log file, from its access list: the log names every remembered
// account, and support decides from it, so no standard user should be able to rewrite it.
#include <utility>

#include "dryrun.h"

namespace dvxcheck::dryrun {

namespace {

// Rights that change the file, its access list or its owner.
constexpr std::uint32_t file_write_data = 0x2, file_append_data = 0x4, delete_right = 0x10000,
                        write_dac = 0x40000, write_owner = 0x80000, generic_all = 0x10000000,
                        generic_write = 0x40000000;
constexpr std::uint32_t change_rights =
    file_write_data | file_append_data | delete_right | write_dac | write_owner | generic_all | generic_write;

constexpr std::pair<const char*, const char*> standard_users[] = {
    {"S-1-1-0", "Everyone"},
    {"S-1-5-11", "Authenticated Users"},
    {"S-1-5-32-545", "Users"},
    {"S-1-5-4", "INTERACTIVE"},
};

}  // namespace

std::vector<std::string> standard_users_who_may_change(const LogAccess& access) {
    std::vector<std::string> who;
    for (const auto& [sid, name] : standard_users) {
        if (access.open_to_all) {
            who.emplace_back(name);
            continue;
        }
        std::uint32_t denied = 0;
        for (const AccessEntry& e : access.entries) {
            if (e.sid != sid) continue;
            if (!e.allow) denied |= e.mask;
            else if (e.mask & change_rights & ~denied) {
                who.emplace_back(name);
                break;
            }
        }
    }
    return who;
}

}  // namespace dvxcheck::dryrun
