// Session port: the session user the simulated machine was given.
#include "platform/host/machine.h"
#include "platform/session.h"

namespace dvx::platform {

bool session_user(std::u16string* user, std::u16string* domain) {
    *user = host::machine().session_user();
    *domain = host::machine().session_domain();
    return true;
}

}  // namespace dvx::platform
