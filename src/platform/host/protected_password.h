// The simulated machine's protected form of a password, shared by the credential-protection
// port and the simulated LSA that undoes it.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dvx::host {

inline constexpr std::u16string_view protected_marker = u"@@DvxProtected:";
inline constexpr std::uint32_t negotiate_package_id = 0;

bool is_protected_password(std::u16string_view text);
std::u16string protect_password(std::u16string_view password);
// The password a protected form stands for; nothing when the text is not one.
std::optional<std::u16string> unprotect_password(std::u16string_view text);

}  // namespace dvx::host
