/*
 * Fetches the pre-boot user id from the driver into the shared logon-state buffer and derives the
 * per-user settings key from it. That key is created under the local machine hive whenever an id
 * exists.
 */
#include "logon/preboot_user.h"

#include <algorithm>
#include <array>
#include <string>

#include "driver/queries/generation.h"
#include "logon/default_user.h"
#include "logon/logon_state.h"
#include "platform/registry.h"
#include "util/registry.h"

namespace dvx::logon {

const char* refresh_preboot_user_id() {
    auto& buffer = logon_state().preboot_user_id;
    buffer.fill('\0');
    std::array<char, driver::user_id_size + 1> id{};
    // When the driver call fails, the buffer stays all zero and callers see an empty id.
    if (driver::preboot_user_id(id) == 0) std::copy(id.begin(), id.end(), buffer.begin());
    // This forces termination in case the copied id reaches the end of the buffer.
    buffer.back() = '\0';
    return buffer.data();
}

std::string per_user_key() {
    const std::string id = refresh_preboot_user_id();
    // With no id, the settings fall back to the provider key itself; otherwise the key is the
    // provider key, a backslash and the id.
    if (id.empty()) return util::key_provider;
    std::string key = std::string(util::key_provider) + "\\" + id;
    util::create_registry_key(platform::hkey_local_machine, key.c_str());
    return key;
}

}  // namespace dvx::logon
