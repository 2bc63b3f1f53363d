#include "provider/provider_checks.h"

#include "diag/catalogue.h"
#include "diag/log.h"
#include "driver/channel.h"
#include "driver/machine_queries.h"
#include "util/text.h"

namespace dvx::provider {

bool open_security_driver() { return driver::ensure_shared_driver_handle(); }

bool platform_is_unknown() { return util::equals_ignore_case(driver::get_platform_name(), "Unknown"); }

// The logon strategy, the machine policy and the screen-lock policy are not part of this
// build yet: rather than guess, the provider leaves these scenarios to Windows.
com::HRESULT decide_logon() {
    diag::log_line("Logon policies are not available. Default Credential Provider is used.");
    return com::E_NOTIMPL;
}

com::HRESULT decide_unlock() {
    diag::log_line("Screen lock policies are not available. Default unlock is used.");
    return com::E_NOTIMPL;
}

com::HRESULT build_tile(std::uint32_t, com::ICredentialProviderCredential**) {
    diag::log_line("The credential tile is not available. Default Credential Provider is used.");
    return com::E_NOTIMPL;
}

const char16_t* translate_label(const char* label) { return diag::translate_text_to_wide(label); }

}  // namespace dvx::provider
