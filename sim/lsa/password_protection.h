// Undoing the protection the module puts on the passwords it packs, as Windows' LSA does: the
// host machine's protected form (platform/host/protected_password.h) in the host build,
// CredProtectW's in the win32 build (password_protection_win32.cpp, CredUnprotectW).
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace dvx::sim::lsa {

bool is_protected_password(std::u16string_view text);
// The password a protected form stands for; nothing when the text is not one (or cannot be undone).
std::optional<std::u16string> unprotect_password(std::u16string_view text);

}  // namespace dvx::sim::lsa
