// Terminal-services session port: who is logged on in the current Windows session.
#pragma once
#include <string>

namespace dvx::platform {

// WTSQuerySessionInformationW(WTSUserName, WTSDomainName) for the current session. False when
// the session cannot be asked; an empty user means nobody is logged on.
bool session_user(std::u16string* user, std::u16string* domain);

}  // namespace dvx::platform
