// The user who logged on at the pre-boot stage, as the security driver names them, and the
// registry key that holds that user's settings.
#pragma once

namespace dvx::logon {

// Asks the driver for the pre-boot user id (get_user_id; on an older driver the user id of the
// key information) into the process-wide 64-byte buffer and returns it; empty when the driver
// names nobody.
const char* refresh_preboot_user_id();

}  // namespace dvx::logon
