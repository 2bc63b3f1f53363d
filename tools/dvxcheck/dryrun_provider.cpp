/*
 * Drives the credential provider as the logon user interface does: for each of three usage
 * scenarios it sets the scenario, asks for the field and credential counts and the first
 * credential, and emits one report line, then releases the provider.
 */
#include "dryrun_provider.h"

#include <cstdio>

#include "module/com_interfaces.h"

namespace dvxcheck::dryrun {

using namespace dvx::com;

const void* provider_class_id() { return &CLSID_DorvanixProvider; }
const void* provider_interface_id() { return &IID_ICredentialProvider; }

void ask_scenarios(void* p, const std::function<std::uint64_t()>& log_size,
                   const std::function<void(const char*)>& emit) {
    auto* provider = static_cast<ICredentialProvider*>(p);
    constexpr CREDENTIAL_PROVIDER_USAGE_SCENARIO scenarios[] = {CPUS_LOGON, CPUS_UNLOCK_WORKSTATION,
                                                                CPUS_CHANGE_PASSWORD};
    char line[160];
    for (const CREDENTIAL_PROVIDER_USAGE_SCENARIO s : scenarios) {
        std::snprintf(line, sizeof line, "step SetUsageScenario(%d)", static_cast<int>(s));
        emit(line);
        const std::uint64_t from = log_size();
        const HRESULT hr = provider->SetUsageScenario(s, 0);
        // These stay 0 when SetUsageScenario or a getter fails, so a zero in the report means no
        // answer as well as an answer of zero.
        DWORD fields = 0, count = 0, default_index = 0;
        BOOL auto_logon = 0;
        bool served = false;
        if (hr == S_OK) {
            emit("step GetFieldDescriptorCount");
            if (provider->GetFieldDescriptorCount(&fields) != S_OK) fields = 0;
            emit("step GetCredentialCount");
            if (provider->GetCredentialCount(&count, &default_index, &auto_logon) != S_OK) count = 0;
            ICredentialProviderCredential* credential = nullptr;
            emit("step GetCredentialAt(0)");
            // Only with a nonzero count is the first credential asked for; it is released at once,
            // since only its existence counts.
            if (count && provider->GetCredentialAt(0, &credential) == S_OK && credential) {
                served = true;
                credential->Release();
            }
        }
        const std::uint64_t to = log_size();
        // The HRESULT is cast to 32 bits for printing, so a failure such as 0x80004001 shows in
        // full; from and to bound what the module logged during this scenario.
        std::snprintf(line, sizeof line, "scenario %d 0x%08lX %lu %lu %d %llu %llu", static_cast<int>(s),
                      static_cast<unsigned long>(static_cast<std::uint32_t>(hr)), static_cast<unsigned long>(fields),
                      static_cast<unsigned long>(count), served ? 1 : 0, static_cast<unsigned long long>(from),
                      static_cast<unsigned long long>(to));
        emit(line);
    }
    emit("step Release");
    provider->Release();
}

}  // namespace dvxcheck::dryrun
