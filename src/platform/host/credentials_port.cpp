// Credential protection on the simulated machine. A protected password is the marker
// "@@DvxProtected:" followed by its UTF-16 units, each mixed with a machine key, as four hex
// digits: plainly not the password, and undone only by the simulated LSA (which knows the
// marker and the key). The Negotiate package has the id the machine assigns it.
#include "platform/credentials.h"

#include <atomic>
#include <cstddef>

#include "platform/host/protected_password.h"
#include "platform/secure_wipe.h"

namespace dvx::platform {

namespace {

std::size_t length_of(const char16_t* s) {
    std::size_t n = 0;
    while (s[n] != 0) ++n;
    return n;
}

std::atomic<Handle> g_next_lsa{0x4C00};

}  // namespace

bool cred_is_protected(const char16_t* password) {
    if (!password) return false;
    return host::is_protected_password(std::u16string_view(password, length_of(password)));
}

bool cred_protect(const char16_t* password, std::uint32_t chars, char16_t* out, std::uint32_t* out_chars,
                  std::uint32_t* error) {
    *error = 0;
    if (!password || chars == 0 || !out_chars) {
        *error = error_invalid_parameter;
        return false;
    }
    // The units before the terminator that chars includes.
    std::size_t n = 0;
    while (n + 1 < chars && password[n] != 0) ++n;
    std::u16string protected_text = host::protect_password(std::u16string_view(password, n));
    const auto needed = static_cast<std::uint32_t>(protected_text.size() + 1);
    const bool fits = out && *out_chars >= needed;
    if (fits) {
        for (std::size_t i = 0; i < protected_text.size(); ++i) out[i] = protected_text[i];
        out[protected_text.size()] = 0;
    } else {
        *error = error_insufficient_buffer;
    }
    *out_chars = needed;
    // The protected form is the password to anyone who can call the LSA: wipe the working copy.
    secure_wipe(protected_text.data(), protected_text.size() * sizeof(char16_t));
    return fits;
}

std::uint32_t lsa_connect_untrusted(Handle* lsa) {
    *lsa = g_next_lsa++;
    return 0;
}

std::uint32_t lsa_lookup_authentication_package(Handle, std::string_view package_name, std::uint32_t* package) {
    if (package_name != "Negotiate") return 0xC00000FE;  // STATUS_NO_SUCH_PACKAGE
    *package = host::negotiate_package_id;
    return 0;
}

void lsa_deregister_logon_process(Handle) {}

}  // namespace dvx::platform
