// Changing the Dorvanix (pre-boot) password: the driver's password rules first, the case
// policy, then the edition's change (the driver on "Software"; the token paths elsewhere).
#pragma once

namespace dvx::logon {

// 1 when the Dorvanix password was changed. With `report`, a refusal is shown to the user.
int change_dorvanix_password(const char* old_password, const char* new_password, int report);

}  // namespace dvx::logon
