/*
 * Plays the logon user interface against a loaded module's COM entry: the address of
 * DllGetClassObject is cast to its stdcall type, the class factory made through it creates the
 * credential provider and is released at once, then the provider is put in the logon scenario and
 * released, with each answer stored in the ScenarioOutcome.
 */
#include "simdll_provider.h"

#include "module/com_interfaces.h"

namespace dvx::simdll {

using namespace dvx::com;

bool run_logon_scenario(void* dll_get_class_object, ScenarioOutcome* outcome) {
    using GetClassObject = HRESULT(DVX_STDCALL*)(const CLSID*, const IID*, void**);
    const auto get_class_object = reinterpret_cast<GetClassObject>(dll_get_class_object);
    IClassFactory* factory = nullptr;
    if (get_class_object(&CLSID_DorvanixProvider, &IID_IClassFactory, reinterpret_cast<void**>(&factory)) != S_OK ||
        !factory)
        return false;
    ICredentialProvider* provider = nullptr;
    const HRESULT created =
        factory->CreateInstance(nullptr, IID_ICredentialProvider, reinterpret_cast<void**>(&provider));
    factory->Release();
    if (created != S_OK || !provider) return false;

    outcome->set_usage_scenario = provider->SetUsageScenario(CPUS_LOGON, 0);
    if (outcome->set_usage_scenario == S_OK) {
        DWORD count = 0, default_index = 0;
        BOOL auto_logon = 0;
        if (provider->GetCredentialCount(&count, &default_index, &auto_logon) == S_OK) outcome->tiles = count;
        ICredentialProviderCredential* credential = nullptr;
        // The tile is asked for only when SetUsageScenario and the count succeeded with a nonzero
        // count, and the credential is released straight away.
        if (count && provider->GetCredentialAt(0, &credential) == S_OK && credential) {
            outcome->tile_served = true;
            credential->Release();
        }
    }
    // Release answering 0 means this was the last reference; a reference the module kept leaves
    // released false.
    outcome->released = provider->Release() == 0;
    return true;
}

}  // namespace dvx::simdll
