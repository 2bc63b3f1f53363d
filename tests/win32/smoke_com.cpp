// Activation and the provider as the logon user interface sees them when the security driver
// is absent: the logon scenario is declined, the field layout is still served.
#include "smoke_com.h"

#include <string>

#include "module/com_interfaces.h"
#include "smoke_report.h"

namespace dvx::smoke {

namespace {

using namespace dvx::com;

using GetClassObject = HRESULT(DVX_STDCALL*)(const CLSID*, const IID*, void**);
using CanUnloadNow = HRESULT(DVX_STDCALL*)();

// Copies UTF-16 code units up to the terminating zero. Any unit of 0x80 or above becomes '?', so
// labels compare against plain ASCII literals. A null pointer gives an empty string.
std::string narrow(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text) out.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
    return out;
}

struct ExpectedField {
    DWORD id;
    CREDENTIAL_PROVIDER_FIELD_TYPE type;
    const char* label;
};

// Only these six of the 18 field IDs are checked; the rest are only counted by
// GetFieldDescriptorCount.
constexpr ExpectedField logon_fields[] = {
    {0, CPFT_TILE_IMAGE, "Image"},
    {3, CPFT_EDIT_TEXT, "User Name"},
    {4, CPFT_PASSWORD_TEXT, "Password"},
    {9, CPFT_COMMAND_LINK, "CommandLink"},
    {14, CPFT_PASSWORD_TEXT, "Windows password"},
    {17, CPFT_COMMAND_LINK, "LinkOptions"},
};

// task_mem_free must free what the provider allocated for each descriptor; main passes a
// CoTaskMemFree wrapper.
void check_descriptors(ICredentialProvider* provider, void (*task_mem_free)(void*)) {
    DWORD count = 0;
    HRESULT hr = provider->GetFieldDescriptorCount(&count);
    check(hr == S_OK && count == 18, "GetFieldDescriptorCount -> 0x%08lX, %lu fields (want S_OK, 18)",
          static_cast<unsigned long>(hr), static_cast<unsigned long>(count));

    for (const ExpectedField& want : logon_fields) {
        CREDENTIAL_PROVIDER_FIELD_DESCRIPTOR* d = nullptr;
        hr = provider->GetFieldDescriptorAt(want.id, &d);
        const std::string label = d ? narrow(d->pszLabel) : std::string("(none)");
        check(hr == S_OK && d && d->dwFieldID == want.id && d->cpft == want.type && label == want.label &&
                  d->guidFieldType == GUID_NULL,
              "GetFieldDescriptorAt(%lu) -> 0x%08lX, type %d, label \"%s\" (want type %d, \"%s\")",
              static_cast<unsigned long>(want.id), static_cast<unsigned long>(hr), d ? d->cpft : -1, label.c_str(),
              want.type, want.label);
        // The label is freed before the descriptor because its pointer is read out of d.
        if (d) {
            task_mem_free(d->pszLabel);
            task_mem_free(d);
        }
    }

    // ID 18 equals the field count, so it is the first one out of range. The out pointer must stay
    // null.
    CREDENTIAL_PROVIDER_FIELD_DESCRIPTOR* d = nullptr;
    hr = provider->GetFieldDescriptorAt(18, &d);
    check(hr == E_INVALIDARG && !d, "GetFieldDescriptorAt(18) -> 0x%08lX (want E_INVALIDARG 0x80070057)",
          static_cast<unsigned long>(hr));
    hr = provider->GetFieldDescriptorAt(0, nullptr);
    check(hr == E_INVALIDARG, "GetFieldDescriptorAt(0, null) -> 0x%08lX (want E_INVALIDARG)",
          static_cast<unsigned long>(hr));
}

}  // namespace

// The call order matters. DllCanUnloadNow is first checked with nothing created, then under a
// server lock, then with a live provider, and last after the final Release. The expectations at
// each step require the module to count locks and providers but not the held class factory itself.
void run_com_checks(const ModuleEntries& entries) {
    const auto get_class_object = reinterpret_cast<GetClassObject>(entries.dll_get_class_object);
    const auto can_unload_now = reinterpret_cast<CanUnloadNow>(entries.dll_can_unload_now);

    HRESULT hr = can_unload_now();
    check(hr == S_OK, "DllCanUnloadNow with no object -> 0x%08lX (want S_OK)", static_cast<unsigned long>(hr));

    // Any class ID other than CLSID_DorvanixProvider must be refused.
    constexpr CLSID other = {0x5B1E7C42, 0x3A9D, 0x4F60, {0x8E, 0x21, 0xC7, 0xD4, 0x0A, 0x9B, 0x6F, 0x14}};
    void* object = nullptr;
    hr = get_class_object(&other, &IID_IClassFactory, &object);
    check(hr == CLASS_E_CLASSNOTAVAILABLE, "DllGetClassObject(other class) -> 0x%08lX (want 0x80040111)",
          static_cast<unsigned long>(hr));

    IClassFactory* factory = nullptr;
    hr = get_class_object(&CLSID_DorvanixProvider, &IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (!check(hr == S_OK && factory, "DllGetClassObject(provider class, IClassFactory) -> 0x%08lX",
               static_cast<unsigned long>(hr)))
        return;

    void* aggregated = nullptr;
    // Passing the factory as the outer unknown asks for aggregation; any non-null outer must be
    // refused with a null result.
    hr = factory->CreateInstance(factory, IID_ICredentialProvider, &aggregated);
    check(hr == CLASS_E_NOAGGREGATION && !aggregated,
          "CreateInstance with an outer object -> 0x%08lX (want 0x80040110)", static_cast<unsigned long>(hr));

    factory->LockServer(1);
    const HRESULT locked = can_unload_now();
    factory->LockServer(0);
    // The factory is still referenced here, yet S_OK is expected, so the factory reference alone
    // must not keep the module loaded.
    hr = can_unload_now();
    check(locked == S_FALSE && hr == S_OK, "DllCanUnloadNow while locked -> 0x%08lX, after unlock -> 0x%08lX",
          static_cast<unsigned long>(locked), static_cast<unsigned long>(hr));

    ICredentialProvider* provider = nullptr;
    hr = factory->CreateInstance(nullptr, IID_ICredentialProvider, reinterpret_cast<void**>(&provider));
    // The reference from DllGetClassObject is the only one, so Release must return 0;
    // CreateInstance must not keep its own reference to the factory.
    const ULONG factory_left = factory->Release();
    check(hr == S_OK && provider && factory_left == 0,
          "CreateInstance(ICredentialProvider) -> 0x%08lX, factory released", static_cast<unsigned long>(hr));
    // The factory is already released, so returning here leaks nothing.
    if (!provider) return;

    hr = can_unload_now();
    check(hr == S_FALSE, "DllCanUnloadNow with a live provider -> 0x%08lX (want S_FALSE)",
          static_cast<unsigned long>(hr));

    // CPUS_LOGON with flags 0. Without the security driver this must be declined; main later
    // checks the log lines and the AfterReboot value this call leaves.
    hr = provider->SetUsageScenario(CPUS_LOGON, 0);
    check(hr == E_NOTIMPL,
          "SetUsageScenario(CPUS_LOGON) without the security driver -> 0x%08lX (want E_NOTIMPL 0x80004001)",
          static_cast<unsigned long>(hr));

    // The field layout must still be served after the scenario was declined.
    check_descriptors(provider, entries.task_mem_free);

    // Release returns the remaining count; 0 means this was the last object, so DllCanUnloadNow
    // must return S_OK again.
    const ULONG left = provider->Release();
    hr = can_unload_now();
    check(left == 0 && hr == S_OK, "last Release -> %lu, then DllCanUnloadNow -> 0x%08lX (want 0, S_OK)",
          static_cast<unsigned long>(left), static_cast<unsigned long>(hr));
}

}  // namespace dvx::smoke
