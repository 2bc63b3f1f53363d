// Values of older releases that the module moves to their present place when it is loaded.
#pragma once

namespace dvx::logon {

// Only on "Software": the provider key's DefaultUser becomes the default user (when none is
// set) and is deleted; the provider key's Credential becomes CurrentCredential in the pre-boot
// user's key (when that has none) and is deleted then.
void migrate_legacy_values();

}  // namespace dvx::logon
