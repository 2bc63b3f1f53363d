// The provider side of the Wine test of dvxcp_sim.dll: what the logon user interface sees of a
// loaded module when it asks for the logon scenario (no Windows headers here).
#pragma once

namespace dvx::simdll {

struct ScenarioOutcome {
    long set_usage_scenario = 0;  // HRESULT of SetUsageScenario(CPUS_LOGON)
    unsigned long tiles = 0;      // GetCredentialCount's count (after S_OK only)
    bool tile_served = false;     // GetCredentialAt(0) gave a credential
    bool released = false;        // the provider's last Release answered 0
};

// Creates the provider through the module's DllGetClassObject and asks for the logon scenario.
bool run_logon_scenario(void* dll_get_class_object, ScenarioOutcome* outcome);

}  // namespace dvx::simdll
