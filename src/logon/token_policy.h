// The logon decisions on the token editions that take their answer from the token.
#pragma once
#include <cstdint>

#include "driver/queries/edition.h"

namespace dvx::logon {

// Both first wait until the token used at logon is in the reader. "E-Tessera": password only.
// "BIO": the token's re-authentication mode (password = mode AND 2, biometric = mode AND 8);
// when it cannot be read the values stay as they came in.
void token_authentication_factors(driver::Edition edition, std::uint32_t* password, std::uint32_t* biometric);

}  // namespace dvx::logon
