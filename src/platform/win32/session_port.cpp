// Session port: the current session's user through the terminal services.
#include <windows.h>
#include <wtsapi32.h>

#include "platform/session.h"

namespace dvx::platform {

namespace {

// out is cleared first, so it is empty after a failure, and also after a success that returns no
// text; returned text is copied up to its NUL and the system buffer freed.
bool query(WTS_INFO_CLASS what, std::u16string* out) {
    LPWSTR text = nullptr;
    DWORD bytes = 0;
    out->clear();
    if (!WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, WTS_CURRENT_SESSION, what, &text, &bytes))
        return false;
    if (text) {
        out->assign(reinterpret_cast<const char16_t*>(text));
        WTSFreeMemory(text);
    }
    return true;
}

}  // namespace

bool session_user(std::u16string* user, std::u16string* domain) {
    // Both queries always run, even when the first fails, so each output is set; the result is
    // true only when both succeed.
    const bool ok_user = query(WTSUserName, user);
    const bool ok_domain = query(WTSDomainName, domain);
    return ok_user && ok_domain;
}

}  // namespace dvx::platform
