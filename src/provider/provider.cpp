/*
 * Implements the credential provider object that Windows' logon interface creates, and registers
 * the hooks through which the module layer creates providers and resets shared state.
 * SetUsageScenario records the scenario in process-wide state, runs the checks in decide and, when
 * they pass, builds the single tile into tile_. The field descriptor methods read the scenario
 * back from that shared state rather than from the object, and GetCredentialAt hands out the tile.
 * Each object holds one module reference from construction to destruction.
 */
#include "provider/provider.h"

#include <new>

#include "diag/log.h"
#include "logon/logon_flags.h"
#include "module/module_state.h"
#include "module/provider_hooks.h"
#include "platform/com_memory.h"
#include "provider/com_strings.h"
#include "provider/field_tables.h"
#include "provider/provider_checks.h"
#include "provider/tile_fields.h"
#include "provider/usage_scenario.h"
#include "util/guard.h"
#include "util/registry.h"

namespace dvx::provider {

using namespace com;

namespace {

// Returns null for an unknown scenario, so SetUsageScenario logs no name for it.
const char* scenario_log_name(std::uint32_t cpus) {
    switch (cpus) {
        case CPUS_LOGON: return "CPUS_LOGON";
        case CPUS_UNLOCK_WORKSTATION: return "CPUS_UNLOCK_WORKSTATION";
        case CPUS_CHANGE_PASSWORD: return "CPUS_CHANGE_PASSWORD";
        case CPUS_CREDUI: return "CPUS_CREDUI";
        case CPUS_PLAP: return "CPUS_PLAP";
        default: return nullptr;
    }
}

// A key that could not be created is reported as such, never as one that existed before.
void note_unlock_after_reboot() {
    std::uint32_t error = 0;
    switch (ensure_after_reboot_key(&error)) {
        case AfterRebootKey::created: diag::debug_line("Create a new After reboot flag."); break;
        case AfterRebootKey::existed: diag::debug_line("After reboot has been created before."); break;
        case AfterRebootKey::failed:
            diag::log_error(error, "Create registry key (HKLM\\%s) failed.", util::key_after_reboot);
            break;
    }
    // The flag is cleared in all three outcomes, including a failed key creation.
    module::module_state().after_reboot_flag = 0;
}

}  // namespace

// Each live provider holds one module reference, which the destructor drops.
MyProvider::MyProvider() { module::dll_add_ref(); }

MyProvider::~MyProvider() {
    if (tile_) tile_->Release();
    module::dll_release();
}

HRESULT MyProvider::QueryInterface(const IID& riid, void** ppv) noexcept {
    if (!ppv) return E_INVALIDARG;
    // Only IUnknown and ICredentialProvider are served, and both get the same pointer.
    if (riid == IID_IUnknown || riid == IID_ICredentialProvider) {
        *ppv = static_cast<ICredentialProvider*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG MyProvider::AddRef() noexcept { return ++reference_count_; }

ULONG MyProvider::Release() noexcept {
    const ULONG n = --reference_count_;
    // The count starts at 1 from construction, so the object is deleted when its last holder
    // releases it.
    if (n == 0) delete this;
    return n;
}

HRESULT MyProvider::SetUsageScenario(CREDENTIAL_PROVIDER_USAGE_SCENARIO cpus_in, DWORD) noexcept {
    return util::guarded([&]() -> HRESULT {
        const auto cpus = static_cast<std::uint32_t>(cpus_in);
        diag::debug_line("Provider::SetUsageScenario(cpus: %lu)", cpus);
        // These steps run before the range and support checks. Later calls therefore see the new
        // scenario and a cleared must-change flag even when this call returns an error.
        logon::set_password_must_change(0);
        set_usage_scenario(cpus);
        usage_scenario_ = cpus;

        if (const char* name = scenario_log_name(cpus)) diag::debug_line("%s", name);
        if (cpus == CPUS_UNLOCK_WORKSTATION) note_unlock_after_reboot();

        // Only scenario values from 1 up to, but not including, PLAP pass; the credential prompt
        // is then declined separately with E_NOTIMPL.
        if (cpus_in <= 0 || cpus_in >= CPUS_PLAP) return E_INVALIDARG;
        if (cpus == CPUS_CREDUI) return E_NOTIMPL;

        // A provider that declines returns before build_tile and leaves tile_ null, which
        // GetCredentialAt then rejects.
        const HRESULT hr = decide(cpus);
        if (hr != S_OK) return hr;
        return build_tile(cpus, &tile_);
    }, E_OUTOFMEMORY);
}

HRESULT MyProvider::decide(std::uint32_t cpus) {
    // The driver is checked first, then the platform, then the scenario's own decision. Change
    // password takes part once the first two checks pass.
    if (!open_security_driver()) {
        diag::log_line("Security driver is unavailable.");
        return E_NOTIMPL;
    }
    if (platform_is_unknown()) {
        diag::log_line("Unknown platform. Default Credential Provider is used.");
        return E_NOTIMPL;
    }
    if (cpus == CPUS_LOGON) return decide_logon();
    if (cpus == CPUS_UNLOCK_WORKSTATION) return decide_unlock();
    return S_OK;
}

HRESULT MyProvider::SetSerialization(const CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION*) noexcept {
    return util::guarded([&]() -> HRESULT {
        diag::debug_line("Provider::SetSerialization()");
        return E_NOTIMPL;
    }, E_OUTOFMEMORY);
}

HRESULT MyProvider::Advise(ICredentialProviderEvents*, UINT_PTR) noexcept {
    return util::guarded([&]() -> HRESULT {
        diag::debug_line("Provider::Advise()");
        return E_NOTIMPL;
    }, E_OUTOFMEMORY);
}

HRESULT MyProvider::UnAdvise() noexcept {
    return util::guarded([&]() -> HRESULT {
        diag::debug_line("Provider::UnAddvise()");
        return E_NOTIMPL;
    }, E_OUTOFMEMORY);
}

HRESULT MyProvider::GetFieldDescriptorCount(DWORD* count) noexcept {
    return util::guarded([&]() -> HRESULT {
        const std::uint32_t cpus = get_usage_scenario();
        // 9 and 18 match the table lengths field_descriptors returns for the same scenario. A null
        // count is tolerated and still gives S_OK.
        const DWORD n = (cpus == CPUS_UNLOCK_WORKSTATION || cpus == CPUS_CHANGE_PASSWORD) ? 9 : 18;
        if (count) *count = n;
        diag::debug_line("Provider::GetFieldDescriptorCount(pdwCount: %lu)", n);
        return S_OK;
    }, E_OUTOFMEMORY);
}

HRESULT MyProvider::GetFieldDescriptorAt(DWORD index, CREDENTIAL_PROVIDER_FIELD_DESCRIPTOR** descriptor) noexcept {
    return util::guarded([&]() -> HRESULT {
        const auto table = field_descriptors(get_usage_scenario());
        HRESULT hr = E_INVALIDARG;
        // An index past the table or a null out pointer gives E_INVALIDARG. A fresh copy is made
        // on each call, so Windows owns and frees each descriptor.
        if (descriptor && index < table.size())
            hr = copy_field_descriptor(table[index].id, table[index].type, table[index].label, descriptor);
        diag::debug_line("Provider::GetFieldDescriptorAt(dwIndex: %lu)", index);
        return hr;
    }, E_OUTOFMEMORY);
}

HRESULT MyProvider::GetCredentialCount(DWORD* count, DWORD* default_index, BOOL* auto_logon_with_default) noexcept {
    return util::guarded([&]() -> HRESULT {
        // Reset on every call, so automatic logon with the default tile is never requested.
        auto_logon_ = 0;
        diag::debug_line("Provider: Auto Logon: %d", auto_logon_);
        if (count) *count = 1;
        if (default_index) *default_index = 0;
        if (auto_logon_with_default) *auto_logon_with_default = auto_logon_;
        diag::debug_line("Provider::GetCredentialCount(");
        diag::debug_line("\t\t\t\t\t\t\t*pdwCount: %lu,", 1u);
        diag::debug_line("\t\t\t\t\t\t\t*pdwDefault: %lu,", 0u);
        diag::debug_line("\t\t\t\t\t\t\t*pbAutoLogonWithDefault: %lu)", static_cast<std::uint32_t>(auto_logon_));
        return S_OK;
    }, E_OUTOFMEMORY);
}

HRESULT MyProvider::GetCredentialAt(DWORD index, ICredentialProviderCredential** credential) noexcept {
    return util::guarded([&]() -> HRESULT {
        diag::debug_line("Provider::GetCredentialAt(dwIndex: %lu)", index);
        // A caller gets null with every failure.
        if (credential) *credential = nullptr;
        // Windows does not ask a provider that declined for tiles; without a tile there is none to give.
        if (index != 0 || !credential || !tile_) return E_INVALIDARG;
        // QueryInterface adds a reference for the caller; the provider keeps its own reference,
        // which the destructor releases.
        return tile_->QueryInterface(IID_ICredentialProviderCredential, reinterpret_cast<void**>(credential));
    }, E_OUTOFMEMORY);
}

HRESULT create_provider(const IID& riid, void** ppv) noexcept {
    auto* provider = new (std::nothrow) MyProvider();
    if (!provider) return E_OUTOFMEMORY;
    // The provider starts with one reference. A successful QueryInterface adds the caller's, and
    // Release drops the creation one, leaving the caller with the only reference (1 to 2 to 1). If
    // QueryInterface fails, Release takes the count from 1 to 0 and deletes the object.
    const HRESULT hr = provider->QueryInterface(riid, ppv);
    provider->Release();
    return hr;
}

HRESULT copy_field_descriptor(std::uint32_t id, CREDENTIAL_PROVIDER_FIELD_TYPE type, const char* label,
                              CREDENTIAL_PROVIDER_FIELD_DESCRIPTOR** out) noexcept {
    auto* d = static_cast<CREDENTIAL_PROVIDER_FIELD_DESCRIPTOR*>(
        platform::task_mem_alloc(sizeof(CREDENTIAL_PROVIDER_FIELD_DESCRIPTOR)));
    if (!d) return E_OUTOFMEMORY;
    d->dwFieldID = id;
    d->cpft = type;
    d->guidFieldType = GUID_NULL;
    // The label starts null, so a descriptor made without a label carries no stray pointer.
    d->pszLabel = nullptr;
    if (label) {
        const HRESULT hr = com_strdup(translate_label(label), &d->pszLabel);
        // If the label copy fails, the descriptor is freed and the caller gets null.
        if (hr != S_OK) {
            platform::task_mem_free(d);
            *out = nullptr;
            return hr;
        }
    }
    *out = d;
    return S_OK;
}

namespace {

// True only when this call created the key, not when it existed before or creation failed.
bool after_reboot_key_created() { return ensure_after_reboot_key() == AfterRebootKey::created; }

bool logon_scenario() { return get_usage_scenario() == CPUS_LOGON; }

// Restores the scenario, the field state tables and the tile fields together.
void reset_provider_state() {
    reset_usage_scenario();
    reset_field_states();
    reset_tile_fields();
}

// The module below creates providers and resets their state through these.
[[maybe_unused]] const bool provider_handed_down =
    (module::set_provider_hooks({&create_provider, &after_reboot_key_created, &reset_provider_state, &logon_scenario}), true);

}  // namespace

}  // namespace dvx::provider
