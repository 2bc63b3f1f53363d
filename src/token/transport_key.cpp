/*
 * Reads the transport key from a binary registry value under HKEY_LOCAL_MACHINE, falling back to
 * default_transport_key.
 */
#include "token/transport_key.h"

#include "platform/registry.h"
#include "util/registry.h"
#include "util/wipe.h"

namespace dvx::token {

TransportKey transport_key() {
    TransportKey key{};
    std::uint32_t size = static_cast<std::uint32_t>(key.size());
    std::uint32_t type = platform::reg_none;
    const std::uint32_t result = util::reg_query_entry_value_and_type(
        platform::hkey_local_machine, util::key_dorvanix, transport_key_value_name, key.data(), &size, &type);
    // The value is used only when the query succeeds, its type is REG_BINARY and its size equals
    // the key's exactly; anything else falls back to the default.
    if (result == 0 && type == platform::reg_binary && size == key.size()) return key;
    // The buffer may hold part of a rejected value, so it is wiped before the default is returned.
    util::secure_wipe(key.data(), key.size());
    return default_transport_key;
}

}  // namespace dvx::token
