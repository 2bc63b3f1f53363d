// OWF128 keys from the registry.
#include "driver/crypto/owf_keys.h"

#include "platform/registry.h"
#include "util/registry.h"
#include "util/wipe.h"

namespace dvx::driver {

Key16 owf_key(int index) {
    // Out-of-range indexes get an empty Key16{}, not one of the defaults.
    if (index < 0 || index > 3) return Key16{};
    Key16 key{};
    std::uint32_t size = static_cast<std::uint32_t>(key.size());
    std::uint32_t type = platform::reg_none;
    const std::uint32_t result = util::reg_query_entry_value_and_type(
        platform::hkey_local_machine, util::key_dorvanix, owf_key_value_names[index], key.data(), &size, &type);
    if (result == 0 && type == platform::reg_binary && size == key.size()) return key;
    // Any partly read bytes are wiped before falling back, for example when an 8-byte binary value
    // fails the size check.
    util::secure_wipe(key.data(), key.size());
    return default_owf_keys[index];
}

}  // namespace dvx::driver
