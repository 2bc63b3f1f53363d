// Rules shared by several commands: reaching caller buffers, comparing user ids and passwords as
// the configured case conversion says, the OWF keys in force and the logon verifier.
#include <algorithm>
#include <cctype>

#include "platform/host/registry_store.h"
#include "platform/registry.h"
#include "secdrv/sim_crypto.h"
#include "secdrv/sim_state.h"

namespace dvx::sim::secdrv {

// Leaves *out empty before any check, so a refused range never hands back a stale span; a zero
// length succeeds whatever the address is.
bool Call::input(std::uint32_t address, std::uint32_t length, std::span<const std::uint8_t>* out) const {
    *out = {};
    if (length == 0) return true;
    auto s = host::resolve_buffer(address, length);
    // resolve_buffer must give back exactly length bytes; a null or shorter span means the range
    // does not lie inside one handed-over buffer.
    if (s.data() == nullptr || s.size() != length) return false;
    *out = s;
    return true;
}

bool Call::output(std::uint32_t address, std::uint32_t length, std::span<std::uint8_t>* out) const {
    *out = {};
    if (length == 0) return true;
    auto s = host::resolve_buffer(address, length);
    // Writability is asked of the start address only, after the whole range has resolved.
    if (s.data() == nullptr || s.size() != length || !host::buffer_is_writable(address)) return false;
    *out = s;
    return true;
}

std::string field_string(std::span<const std::uint8_t> field) {
    // A field with no zero byte yields all of its bytes.
    auto end = std::find(field.begin(), field.end(), std::uint8_t{0});
    return std::string(field.begin(), end);
}

namespace {

std::string converted(const Config& c, std::string s) {
    for (char& ch : s) {
        const auto u = static_cast<unsigned char>(ch);
        // case_direction 1 folds to upper case and any other value to lower; the cast to unsigned
        // char keeps bytes above 0x7F from reaching toupper/tolower as negative values.
        ch = static_cast<char>(c.case_direction == 1 ? std::toupper(u) : std::tolower(u));
    }
    return s;
}

}  // namespace

bool same_user(const Config& c, const std::string& user_id) {
    // Only case_user_id 1 compares case-folded copies of both ids; any other value needs an exact
    // byte match.
    if (c.case_user_id == 1) return converted(c, user_id) == converted(c, c.user_id);
    return user_id == c.user_id;
}

bool same_password(const Config& c, const std::string& candidate, const std::string& stored) {
    if (c.case_password != 1) return candidate == stored;
    std::string a = converted(c, candidate), b = converted(c, stored);
    const bool same = a == b;
    // The folded copies hold password text, so both are wiped before the result is returned.
    wipe(a);
    wipe(b);
    return same;
}

std::array<Key16, 4> effective_owf_keys(const Config& c) {
    std::array<Key16, 4> keys = c.owf_keys;
    // Without the registry flag the configured keys stand; with it, each of the four slots is
    // replaced only by a REG_BINARY value of exactly 16 bytes, so a missing or mis-sized value
    // keeps the configured key for that slot.
    if (!c.owf_keys_from_registry) return keys;
    for (std::size_t i = 0; i < 4; ++i) {
        host::Machine::Registry::Value v;
        if (host::machine().registry().get(platform::hkey_local_machine, "Software\\Brenhold\\Dorvanix",
                                           driver::owf_key_value_names[i], &v) &&
            v.type == platform::reg_binary && v.data.size() == 16)
            std::copy(v.data.begin(), v.data.end(), keys[i].begin());
    }
    return keys;
}

Key16 logon_verifier_of(const Config& c) {
    // Reads the keys in force at call time, so a registry change shows in the next verifier.
    return crypto::logon_verifier(effective_owf_keys(c), c.user_id, c.password);
}

void wipe(std::string& s) {
    // Cleanses the whole capacity, not just the size, so bytes left from earlier, longer contents
    // are overwritten too before the string is cleared.
    crypto::cleanse(s.data(), s.capacity());
    s.clear();
}

}  // namespace dvx::sim::secdrv
