/*
 * Runs one usage scenario against the module in a single pass, with no screen to act on. It loads
 * the shared library, looks up its COM entry points, registers a module handle with the machine
 * under a Windows path and version data, and attaches the module. It then gets the class factory,
 * creates the provider, offers the scenario and prints either the tile's fields or the decline,
 * with the declined layout when asked. Finally it asks whether the module can unload, detaches it
 * and closes the library.
 */
#include "logon_ui.h"

#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "platform/com_memory.h"
#include "platform/host/machine.h"
#include "module/com_interfaces.h"
#include "version_info.h"

namespace cpsim {

using namespace dvx::com;

namespace {

using DllMainFn = int (*)(void*, std::uint32_t, void*);
using DllGetClassObjectFn = HRESULT (*)(const GUID*, const GUID*, void**);
using DllCanUnloadNowFn = HRESULT (*)();

// Each UTF-16 unit is encoded on its own in one to three UTF-8 bytes, so U+00E9 becomes C3 A9; a
// null pointer gives an empty string.
std::string narrow(const char16_t* w) {
    std::string s;
    for (; w && *w; ++w) {
        const char16_t c = *w;
        if (c < 0x80) {
            s += static_cast<char>(c);
        } else if (c < 0x800) {
            s += static_cast<char>(0xC0 | (c >> 6));
            s += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            s += static_cast<char>(0xE0 | (c >> 12));
            s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return s;
}

const char* field_type_name(CREDENTIAL_PROVIDER_FIELD_TYPE t) {
    static const char* names[] = {"invalid",  "large text", "small text", "command link", "edit",
                                  "password", "tile image", "checkbox",   "combobox",     "submit"};
    // The names follow the field type values 0 to 9 in order; any other value prints as "?".
    return (t >= 0 && t <= 9) ? names[t] : "?";
}

const char* scenario_name(std::uint32_t cpus) {
    switch (cpus) {
        case 1: return "logon";
        case 2: return "unlock the workstation";
        case 3: return "change password";
        case 4: return "credential prompt";
        default: return "unknown scenario";
    }
}

// What Windows' own screen shows for a provider that does not take part.
void show_decline(HRESULT hr) {
    if (hr == E_NOTIMPL)
        std::printf("  The Dorvanix tile is not offered; Windows shows its own sign-in tile.\n");
    else
        std::printf("  The provider refused the scenario (0x%08X); Windows shows its own sign-in tile.\n",
                    static_cast<unsigned>(hr));
}

void show_fields(ICredentialProvider* provider, const char* heading) {
    DWORD count = 0;
    provider->GetFieldDescriptorCount(&count);
    std::printf(heading, static_cast<unsigned>(count));
    for (DWORD i = 0; i < count; ++i) {
        CREDENTIAL_PROVIDER_FIELD_DESCRIPTOR* d = nullptr;
        // A descriptor the provider cannot give is skipped; each one given is freed with its label
        // through task_mem_free after printing.
        if (provider->GetFieldDescriptorAt(i, &d) != S_OK || !d) continue;
        std::printf("    %2u  %-12s  %s\n", static_cast<unsigned>(d->dwFieldID), field_type_name(d->cpft),
                    narrow(d->pszLabel).c_str());
        dvx::platform::task_mem_free(d->pszLabel);
        dvx::platform::task_mem_free(d);
    }
}

}  // namespace

int run_scenario(const std::string& module_path, std::uint32_t cpus, bool show_layout) {
    // RTLD_NOW resolves every symbol at load, so a module with an unresolved import fails here
    // rather than during a call.
    void* lib = dlopen(module_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        std::fprintf(stderr, "cpsim: cannot load the module %s: %s\n", module_path.c_str(), dlerror());
        // Load failures return 2; once the module is loaded, the function returns 0 whether the
        // provider took part or declined.
        return 2;
    }
    auto dll_main = reinterpret_cast<DllMainFn>(dlsym(lib, "DllMain"));
    auto get_class_object = reinterpret_cast<DllGetClassObjectFn>(dlsym(lib, "DllGetClassObject"));
    auto can_unload = reinterpret_cast<DllCanUnloadNowFn>(dlsym(lib, "DllCanUnloadNow"));
    if (!dll_main || !get_class_object || !can_unload) {
        std::fprintf(stderr, "cpsim: the module lacks its COM entry points\n");
        dlclose(lib);
        return 2;
    }

    // The loader: the module gets a handle under which the machine knows its path and version.
    dvx::host::ModuleInfo info;
    info.path = "C:\\Windows\\System32\\dvxcp.dll";
    info.has_version = true;
    namespace v = dvx::version;
    info.fixed = {v::fixed_signature,   v::fixed_struc_version, v::file_version_ms,       v::file_version_ls,
                  v::product_version_ms, v::product_version_ls, DVX_VERSION_FLAGS_MASK, DVX_VERSION_FLAGS,
                  DVX_VERSION_OS,        DVX_VERSION_FILE_TYPE, DVX_VERSION_FILE_SUBTYPE, 0, 0};
    info.language = DVX_VERSION_LANGUAGE;
    info.code_page = DVX_VERSION_CODE_PAGE;
    for (const auto& s : v::strings) info.strings[s.name] = s.value;
    const auto handle = dvx::host::machine().register_module(info);
    void* instance = reinterpret_cast<void*>(handle);

    // Reason 1 is the process attach; the matching detach, reason 0, is sent before dlclose.
    dll_main(instance, 1, nullptr);
    std::printf("Scenario: %s\n", scenario_name(cpus));

    IClassFactory* factory = nullptr;
    HRESULT hr = get_class_object(&CLSID_DorvanixProvider, &IID_IClassFactory, reinterpret_cast<void**>(&factory));
    // If the factory cannot be got or the provider cannot be created, the scenario is skipped and
    // that HRESULT goes to the report below.
    if (hr == S_OK && factory) {
        ICredentialProvider* provider = nullptr;
        hr = factory->CreateInstance(nullptr, IID_ICredentialProvider, reinterpret_cast<void**>(&provider));
        // The factory is released right after CreateInstance, whether or not that succeeded.
        factory->Release();
        if (hr == S_OK && provider) {
            hr = provider->SetUsageScenario(static_cast<CREDENTIAL_PROVIDER_USAGE_SCENARIO>(cpus), 0);
            if (hr == S_OK) {
                show_fields(provider, "  The Dorvanix tile is offered with %u fields:\n");
            } else {
                show_decline(hr);
                if (show_layout) show_fields(provider, "  The layout it describes for this scenario (%u fields):\n");
            }
            provider->Release();
        }
    }
    // E_NOTIMPL and E_INVALIDARG are not printed as an unusable module; when they come from
    // SetUsageScenario, show_decline has already reported them.
    if (hr != S_OK && hr != E_NOTIMPL && hr != E_INVALIDARG)
        std::printf("  The module could not be used (0x%08X).\n", static_cast<unsigned>(hr));

    // DllCanUnloadNow is asked before the detach; any answer but S_OK only prints a warning, and
    // the library is closed anyway.
    const HRESULT unload = can_unload();
    if (unload != S_OK) std::printf("  Warning: the module is still in use and would stay loaded.\n");
    dll_main(instance, 0, nullptr);
    dlclose(lib);
    return 0;
}

}  // namespace cpsim
