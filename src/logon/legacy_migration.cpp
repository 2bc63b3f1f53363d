/*
 * Moves two values of older releases from the provider key into the pre-boot user's key, on the
 * Software edition only. The default user goes through get_default_user and set_default_user, so
 * an existing default user is kept. The credential is copied byte for byte. The legacy DefaultUser
 * is deleted whenever the two keys differ. The legacy Credential is left in place when the user
 * key already has a CurrentCredential or the value is empty.
 */
#include "logon/legacy_migration.h"

#include <array>
#include <string>

#include "diag/log.h"
#include "logon/default_user.h"
#include "driver/queries/edition.h"
#include "platform/com_memory.h"
#include "platform/registry.h"
#include "util/byte_cursor.h"
#include "util/registry.h"
#include "util/wipe.h"

namespace dvx::logon {

namespace {

constexpr const char* value_default_user = "DefaultUser";
constexpr const char* value_credential = "Credential";
constexpr const char* value_current_credential = "CurrentCredential";
constexpr std::uint32_t default_user_bytes = 1024;

std::uint32_t value_size(const std::string& key, const char* name) {
    std::uint32_t size = 0;
    const std::uint32_t result =
        util::reg_query_entry_value_size(platform::hkey_local_machine, key.c_str(), name, nullptr, &size);
    // error_more_data still reports the size, so a value that needs a buffer counts as present.
    // Any other failure gives 0, which callers take as missing.
    return result == platform::error_success || result == platform::error_more_data ? size : 0;
}

void migrate_default_user(const std::string& user_key) {
    // Without a pre-boot user id the provider key is the default user's own store: nothing to move.
    if (user_key == util::key_provider) return;
    // The read is limited to 1024 bytes, so the two extra bytes stay zero. The scan below
    // therefore stops by byte 1024 even when the value has no terminator.
    std::array<std::uint8_t, default_user_bytes + 2> raw{};
    const std::uint32_t result = util::reg_query_entry_value(platform::hkey_local_machine, util::key_provider,
                                                             value_default_user, raw.data(), default_user_bytes);
    if (result == platform::error_success) {
        std::u16string legacy;
        util::ByteReader r(raw);
        while (r.has(2)) {
            const auto c = static_cast<char16_t>(r.le16());
            if (c == 0) break;
            legacy.push_back(c);
        }
        std::array<char16_t, default_user_bytes / 2> current{};
        get_default_user(current.data(), default_user_bytes);
        // The legacy name is applied only when get_default_user finds nothing: no session user, no
        // cached name and no value in the user key.
        if (current[0] == u'\0' && !legacy.empty()) set_default_user(legacy.c_str());
    }
    // This delete also runs when the read failed or a default user already existed.
    util::delete_registry_value(platform::hkey_local_machine, util::key_provider, value_default_user);
}

void migrate_credential(const std::string& user_key) {
    // An existing CurrentCredential wins. The legacy Credential is then neither copied nor
    // deleted.
    if (value_size(user_key, value_current_credential) != 0) return;
    const std::uint32_t size = value_size(util::key_provider, value_credential);
    if (size == 0) return;
    if (auto* bytes = static_cast<std::uint8_t*>(platform::task_mem_alloc(size))) {
        std::uint32_t read = size;
        // read is updated to the bytes actually returned, and only those bytes are written to the
        // user key.
        const std::uint32_t result = util::reg_query_entry_value_size(
            platform::hkey_local_machine, util::key_provider, value_credential, bytes, &read);
        if (result == platform::error_success)
            util::reg_set_entry_value(platform::hkey_local_machine, user_key.c_str(), value_current_credential,
                                      platform::reg_binary, bytes, read);
        // The buffer held credential bytes, so it is wiped before it is freed.
        util::secure_wipe(bytes, size);
        platform::task_mem_free(bytes);
    }
    // Reached after any copy attempt, including a failed allocation or read.
    util::delete_registry_value(platform::hkey_local_machine, util::key_provider, value_credential);
}

}  // namespace

void migrate_legacy_values() {
    if (driver::current_edition() != driver::Edition::software) return;
    const std::string user_key = per_user_key();
    migrate_default_user(user_key);
    migrate_credential(user_key);
}

}  // namespace dvx::logon
