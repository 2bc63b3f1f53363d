/*
 * Answers the questions SetUsageScenario asks by calling on the driver, logon policy and
 * diagnostics modules. Each policy check logs why it declines and returns E_NOTIMPL, or returns
 * S_OK to take part.
 */
#include "provider/provider_checks.h"

#include "diag/catalogue.h"
#include "diag/log.h"
#include "driver/transport/channel.h"
#include "driver/queries/machine_queries.h"
#include "logon/default_user.h"
#include "logon/logon_policy.h"
#include "util/text.h"

namespace dvx::provider {

bool open_security_driver() { return driver::ensure_shared_driver_handle(); }

bool platform_is_unknown() { return util::equals_ignore_case(driver::get_platform_name(), "Unknown"); }

// The checks run in order and the first one that fails decides. A strategy that cannot be read, a
// manual strategy, or SSO turned off by machine policy each decline. S_OK comes back only when all
// three pass.
com::HRESULT decide_logon() {
    std::uint32_t strategy = 0;
    if (!logon::get_logon_strategy(&strategy)) {
        diag::log_line("Unable to get the logon strategy. Fall back the the default logon");
        return com::E_NOTIMPL;
    }
    if (strategy == logon::strategy_manual) {
        diag::debug_line("Manual logon. Fall back the the default logon");
        return com::E_NOTIMPL;
    }
    if (logon::sso_disabled()) {
        diag::log_line("Machine policy: Disable single sign on.");
        return com::E_NOTIMPL;
    }
    return com::S_OK;
}

// Declines when screen lock is off. On the "Software" platform edition (any case) it also declines
// when the logged-on user has no entry in the SSO store. Other editions take part without looking
// at the store.
com::HRESULT decide_unlock() {
    if (logon::screen_lock_disabled()) {
        diag::debug_line("Screen lock is disabled. Use the default unlock.");
        return com::E_NOTIMPL;
    }
    if (util::equals_ignore_case(driver::get_platform_name(), "Software") && !logon::logged_on_user_in_sso_store()) {
        diag::debug_line("Uses the default lock screen.");
        return com::E_NOTIMPL;
    }
    return com::S_OK;
}

// The tile comes with its own piece of work; until then a scenario that passed every check
// is still left to Windows, and the log says why.
com::HRESULT build_tile(std::uint32_t, com::ICredentialProviderCredential**) {
    // Both parameters are ignored and *tile is not written, so a caller must not read it after
    // this E_NOTIMPL.
    diag::log_line("The credential tile is not available. Default Credential Provider is used.");
    return com::E_NOTIMPL;
}

const char16_t* translate_label(const char* label) { return diag::translate_text_to_wide(label); }

}  // namespace dvx::provider
