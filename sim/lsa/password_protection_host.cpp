/*
 * Forwards both checks unchanged to the host platform's protected-password functions in the host
 * build.
 */
#include "lsa/password_protection.h"

#include "platform/host/protected_password.h"

namespace dvx::sim::lsa {

bool is_protected_password(std::u16string_view text) { return host::is_protected_password(text); }

std::optional<std::u16string> unprotect_password(std::u16string_view text) { return host::unprotect_password(text); }

}  // namespace dvx::sim::lsa
