// Loading and saving the account blob in the registry, encrypted with the application key.
#include "sso/sso_registry.h"

#include <cstring>
#include <memory>
#include <new>

#include "diag/log.h"
#include "driver/queries/tag_queries.h"
#include "driver/crypto/app_key_crypto.h"
#include "platform/registry.h"
#include "util/registry.h"
#include "util/wipe.h"

namespace dvx::sso {

namespace {

constexpr std::uint32_t error_not_enough_memory = 8;

// The text from the driver's key information that names the pre-boot user's key: the user id
// of that information, up to its first zero byte (16 characters at most). Empty when the
// driver cannot answer. The logon verifier itself is a password-derived value and never goes
// into a key name, where every user of the machine could read it.
std::string logon_verifier_text() {
    std::uint8_t user_id[driver::user_id_size] = {};
    if (driver::dvx_get_logon_verifier(user_id, nullptr, nullptr) != 0) return {};
    std::size_t n = 0;
    while (n < sizeof user_id && user_id[n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(user_id), n);
}

std::string key_for(const std::string& verifier_text) {
    std::string key = util::key_provider;
    if (!verifier_text.empty()) key += "\\" + verifier_text;
    return key;
}

std::unique_ptr<std::uint8_t[]> zeroed_buffer(std::uint32_t size) {
    return std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[size == 0 ? 1 : size]());
}

}  // namespace

std::string sso_registry_key() { return key_for(logon_verifier_text()); }

std::uint32_t load_sso_from_registry(std::uint8_t* blob, std::uint32_t size) {
    diag::log_line("Load SSO data.");
    const std::string key = sso_registry_key();
    util::create_registry_key(platform::hkey_local_machine, key.c_str());
    std::memset(blob, 0, size);
    const std::uint32_t read =
        util::reg_query_entry_value(platform::hkey_local_machine, key.c_str(), sso_value_name, blob, size);
    if (read != 0) {
        diag::log_line("No SSO data is available.");
        return read;
    }
    diag::log_line("SSO data loaded successfully.");
    diag::log_line("Encrypted data size: %lu", size);
    auto copy = zeroed_buffer(size);
    if (!copy) {
        diag::log_error(0, "Not enough memory to decrypt Single Sign On data. %lu required.", size);
        std::memset(blob, 0, size);
        return error_not_enough_memory;
    }
    std::memcpy(copy.get(), blob, size);
    const std::uint32_t decrypted = driver::decrypt_with_application_key(copy.get(), size, blob, size);
    util::secure_wipe(copy.get(), size);
    if (decrypted != 0) {
        // Ciphertext or half-decrypted bytes must not pass for accounts (nor reach the cache).
        util::secure_wipe(blob, size);
        diag::log_error(0, "SSO data cannot be decrypted (status: %lu).", decrypted);
        return decrypted;
    }
    diag::log_line("SSO data is successfully decrypted");
    return 0;
}

std::uint32_t save_sso_to_registry(const std::uint8_t* blob, std::uint32_t size) {
    diag::log_line("Store SSO data to the registry.");
    diag::log_line("Save SSO data (size: %lu).", size);
    const std::string verifier_text = logon_verifier_text();
    const std::string key = key_for(verifier_text);
    if (!verifier_text.empty()) {
        const std::uint32_t created = util::create_registry_key(platform::hkey_local_machine, key.c_str());
        if (created != 0) diag::log_line("Create HKLM\\%s failed. (status: %lu)", key, created);
    }
    auto encrypted = zeroed_buffer(size);
    if (!encrypted) {
        diag::log_error(0, "Not enough memory to encrypt Single Sign On data. %lu required.", size);
        return error_not_enough_memory;
    }
    std::uint32_t status = driver::encrypt_with_application_key(blob, size, encrypted.get(), size);
    // A result equal to the input would be the accounts in the clear: never written.
    if (status == 0 && size != 0 && std::memcmp(encrypted.get(), blob, size) == 0) status = 0xFFFFFFFFu;
    if (status != 0) {
        util::secure_wipe(encrypted.get(), size);
        diag::log_error(0, "SSO data is not saved: encryption with the application key failed (status: %lu).",
                        status);
        return status;
    }
    const std::uint32_t written = util::reg_set_entry_value(platform::hkey_local_machine, key.c_str(), sso_value_name,
                                                            platform::reg_binary, encrypted.get(), size);
    if (written != 0) {
        diag::log_line("Write data to HKLM\\%s\\Accounts failed. (status: %lu)", key, written);
        return written;
    }
    diag::log_line("Store SSO data is successfully written to HKLM\\%s\\Accounts", key);
    return 0;
}

}  // namespace dvx::sso
