#include "provider/provider_checks.h"

#include <new>

#include "diag/catalogue.h"
#include "diag/log.h"
#include "driver/transport/channel.h"
#include "driver/queries/machine_queries.h"
#include "logon/default_user.h"
#include "logon/logon_policy.h"
#include "provider/credential.h"
#include "provider/field_tables.h"
#include "util/text.h"

namespace dvx::provider {

namespace {
constexpr std::uint32_t default_user_bytes = 1024;
}

bool open_security_driver() { return driver::ensure_shared_driver_handle(); }

bool platform_is_unknown() { return util::equals_ignore_case(driver::get_platform_name(), "Unknown"); }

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

com::HRESULT build_tile(std::uint32_t cpus, com::ICredentialProviderCredential** tile) {
    auto* credential = new (std::nothrow) MyCredential();
    if (!credential) return com::E_OUTOFMEMORY;
    if (*tile) (*tile)->Release();
    *tile = credential;
    bind_tile_services();

    char16_t user[default_user_bytes / sizeof(char16_t)] = {};
    logon::get_default_user(user, default_user_bytes);
    const auto states = initial_field_states(cpus);
    if (cpus == com::CPUS_LOGON) {
        for (auto& s : states) s.interactive = com::CPFIS_NONE;
        states[user[0] == 0 ? field_user : field_password].interactive = com::CPFIS_FOCUSED;
    }
    const com::HRESULT hr = credential->Initialize(cpus, field_descriptors(cpus), states);
    if (hr != com::S_OK) {
        credential->Release();
        *tile = nullptr;
    }
    return hr;
}

const char16_t* translate_label(const char* label) { return diag::translate_text_to_wide(label); }

}  // namespace dvx::provider
