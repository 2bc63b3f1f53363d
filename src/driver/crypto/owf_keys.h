// The four OWF128 keys: registry settings with built-in defaults.
#pragma once
#include "driver/crypto/builtin_keys.h"

namespace dvx::driver {

// Key `index` (0..3 for OWF keys 1..4): the 16-byte binary value OwfKey<n> under
// HKLM\Software\Brenhold\Dorvanix, or the default when the value is absent or malformed.
Key16 owf_key(int index);

}  // namespace dvx::driver
