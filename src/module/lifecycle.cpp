#include "module/lifecycle.h"

#include "diag/catalogue.h"
#include "driver/boot_config.h"
#include "driver/driver_state.h"
#include "driver/machine_queries.h"

namespace dvx::module {

void attach_token_session() {
    // The catalogue learns the OEM variant from the driver when it first translates.
    diag::set_oem_variant_source(&driver::read_oem_version);
    // Asking the edition also opens nothing that outlives the call. On "E-Tessera" and "BIO"
    // a token reader session belongs here; the reader layer is not part of this build yet,
    // so those editions get none.
    (void)driver::get_platform_name();
}

void attach_policies_and_migration() {}

void detach_token_session() {}

void detach_secrets_and_driver() {
    // Closes the shared driver handle and forgets the driver's process-wide state.
    driver::reset_driver_state();
}

}  // namespace dvx::module
