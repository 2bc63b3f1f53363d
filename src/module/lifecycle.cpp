#include "module/lifecycle.h"

#include "diag/catalogue.h"
#include "driver/queries/boot_config.h"
#include "driver/transport/driver_state.h"
#include "driver/queries/machine_queries.h"
#include "logon/legacy_migration.h"
#include "logon/logon_policy.h"
#include "logon/logon_state.h"
#include "module/logon_ui_binding.h"
#include "module/token_binding.h"
#include "sso/sso_store.h"
#include "token/attach_session.h"
#include "token/token_state.h"
#include "util/text.h"

namespace dvx::module {

void attach_token_session() {
    // The logon layer's message boxes and prompts are the dialogs'.
    bind_logon_ui();
    // The token's waits show the dialogs' windows; its password paths serve the logon layer.
    bind_token_layer();
    // The catalogue learns the OEM variant from the driver when it first translates.
    diag::set_oem_variant_source(&driver::read_oem_version);
    // On "E-Tessera" and "BIO" a token reader session opens here and stays until detach.
    token::open_attach_session_for_edition();
}

void attach_policies_and_migration() {
    // The factors are not used here; on the token editions asking for them waits for the token.
    std::uint32_t password = 0, biometric = 0;
    logon::get_authentication_factors(&password, &biometric);
    if (util::equals_ignore_case(driver::get_platform_name(), "Software")) logon::migrate_legacy_values();
}

void detach_token_session() { token::close_attach_session(); }

void detach_secrets_and_driver() {
    // Wipes the cached credential and default user, clears the SSO table and cache, then
    // closes the shared driver handle and forgets the driver's process-wide state.
    logon::reset_logon_state();
    sso::clear_sso_state();
    token::reset_token_state();
    unbind_token_layer();
    driver::reset_driver_state();
}

}  // namespace dvx::module
