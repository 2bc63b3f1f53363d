/*
 * Saves and loads the last logon's credential through the process-wide cache in LogonState. save
 * builds a plain record of user, password and domain, encrypts it with the driver's application
 * key into a buffer of the same size, and copies it into the 1024-byte cache. load decrypts the
 * cached bytes and parses them into the caller's buffers. Plain and encrypted copies live in
 * SecretBytes buffers. The public entries turn an allocation failure into an error result instead
 * of letting it escape.
 */
#include "logon/stored_credential.h"

#include <algorithm>
#include <new>
#include <string_view>
#include <vector>

#include "diag/log.h"
#include "driver/transport/channel.h"
#include "driver/crypto/app_key_crypto.h"
#include "logon/credential_record.h"
#include "logon/logon_state.h"
#include "logon/user_id.h"
#include "platform/types.h"
#include "util/wipe.h"

namespace dvx::logon {

namespace {

using util::SecretBytes;

// Null texts count as empty, so a missing domain is saved as an empty field.
std::u16string_view view(const char16_t* text) { return {text ? text : u"", wide_length(text)}; }

std::uint32_t save(const char16_t* user, const char16_t* password, const char16_t* domain) {
    diag::debug_line("Save credential");
    // Whatever happens below, the cache no longer holds an earlier credential.
    clear_credential_cache();
    if (!driver::ensure_shared_driver_handle()) {
        diag::log_line("Credential cannot be saved because the Security Device Driver is unavailable.");
        return platform::error_not_supported;
    }
    const auto u = view(user), p = view(password), d = view(domain);
    // The size is computed before the length check so that the log line can report it. Any field
    // longer than credential_text_max rejects the whole credential, and the cache is already
    // cleared by then.
    const std::uint64_t size = encrypted_credential_size(u.size(), p.size(), d.size());
    if (u.size() > credential_text_max || p.size() > credential_text_max || d.size() > credential_text_max) {
        diag::log_line("Credential information is too long to be cached (%lu Bytes). Allocated space: %lu Bytes",
                       size, credential_cache_size);
        return platform::error_invalid_parameter;
    }
    SecretBytes plain(static_cast<std::size_t>(size)), encrypted(static_cast<std::size_t>(size));
    build_credential_record(u, p, d, plain.bytes);
    const auto n = static_cast<std::uint32_t>(size);
    // A non-zero driver status is returned as the result, and the cache stays empty.
    const std::uint32_t result = driver::encrypt_with_application_key(plain.bytes.data(), n, encrypted.bytes.data(), n);
    if (result != 0) return result;
    diag::debug_line("Encrypted data size: %lu", n);
    std::uint32_t kept = n;
    // A record longer than the cache is cut to 1024 bytes and still counts as saved; load then
    // works on the cut bytes.
    if (kept > credential_cache_size) {
        diag::log_line("Credential information is too long to be cached (%lu Bytes). Allocated space: %lu Bytes", n,
                       credential_cache_size);
        kept = credential_cache_size;
    }
    auto& state = logon_state();
    std::copy_n(encrypted.bytes.begin(), kept, state.credential.begin());
    state.credential_size = kept;
    return 0;
}

int load(TextOut user, TextOut password, TextOut domain) {
    diag::debug_line("Load credential");
    read_credential_record({}, user, password, domain);  // empties the outputs
    const auto& state = logon_state();
    const std::uint32_t size = state.credential_size;
    diag::debug_line("Credential data size: %lu", size);
    // An empty cache, a failed decryption and a record that does not parse all give 0, with the
    // outputs already emptied.
    if (size == 0) return 0;
    SecretBytes encrypted(size), plain(size);
    std::copy_n(state.credential.begin(), size, encrypted.bytes.begin());
    if (driver::decrypt_with_application_key(encrypted.bytes.data(), size, plain.bytes.data(), size) != 0) return 0;
    // A record that fails to parse after a successful decryption is logged as a sign that a
    // different application key was used.
    if (!read_credential_record(plain.bytes, user, password, domain)) {
        diag::log_line("Wrong application key is used for decryption.");
        return 0;
    }
    return 1;
}

}  // namespace

std::uint32_t save_credential(const char16_t* user, const char16_t* password, const char16_t* domain) {
    try {
        return save(user, password, domain);
    } catch (const std::bad_alloc&) {
        // Clearing again keeps the rule that a failed save leaves no credential cached, whichever
        // allocation failed.
        clear_credential_cache();
        diag::log_line("Not enough memory to save the credential.");
        return platform::error_not_enough_memory;
    }
}

int load_credential(char16_t* user, std::uint32_t user_bytes, char16_t* password, std::uint32_t password_bytes,
                    char16_t* domain, std::uint32_t domain_bytes) {
    const TextOut u{user, user_bytes}, p{password, password_bytes}, d{domain, domain_bytes};
    try {
        return load(u, p, d);
    } catch (const std::bad_alloc&) {
        diag::log_line("Not enough memory to load the credential data. %lu bytes required.",
                       logon_state().credential_size);
        return 0;
    }
}

}  // namespace dvx::logon
