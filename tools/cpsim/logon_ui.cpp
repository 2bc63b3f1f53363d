#include "logon_ui.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <span>
#include <string>

#include "platform/com_memory.h"
#include "platform/host/machine.h"
#include "module/com_interfaces.h"
#include "util/byte_cursor.h"
#include "version_info.h"

namespace cpsim {

using namespace dvx::com;

namespace {

using DllMainFn = int (*)(void*, std::uint32_t, void*);
using DllGetClassObjectFn = HRESULT (*)(const GUID*, const GUID*, void**);
using DllCanUnloadNowFn = HRESULT (*)();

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
        if (provider->GetFieldDescriptorAt(i, &d) != S_OK || !d) continue;
        std::printf("    %2u  %-12s  %s\n", static_cast<unsigned>(d->dwFieldID), field_type_name(d->cpft),
                    narrow(d->pszLabel).c_str());
        dvx::platform::task_mem_free(d->pszLabel);
        dvx::platform::task_mem_free(d);
    }
}

// A change-password request names its first text at offset 40 (a logon request at 36).
bool cpus_of_submit_is_change(std::uint32_t size, const std::uint8_t* bytes) {
    dvx::util::ByteReader r(std::span<const std::uint8_t>(bytes, size));
    r.skip(8);
    return r.le32() == 40;
}

// The offered tile as the user sees it once selected (passwords masked), then what a submit
// hands Windows, decoded field by field; passwords only by their length.
void show_tile(ICredentialProvider* provider) {
    ICredentialProviderCredential* tile = nullptr;
    if (provider->GetCredentialAt(0, &tile) != S_OK || !tile) return;
    BOOL auto_logon = 0;
    tile->SetSelected(&auto_logon);
    DWORD count = 0;
    provider->GetFieldDescriptorCount(&count);
    for (DWORD i = 0; i < count; ++i) {  // the interface fills its lists, as Windows' does
        DWORD items = 0, selected = 0;
        tile->GetComboBoxValueCount(i, &items, &selected);
    }
    std::printf("  Visible fields of the selected tile%s:\n", auto_logon ? " (automatic logon)" : "");
    for (DWORD i = 0; i < count; ++i) {
        CREDENTIAL_PROVIDER_FIELD_STATE state{};
        CREDENTIAL_PROVIDER_FIELD_INTERACTIVE_STATE interactive{};
        CREDENTIAL_PROVIDER_FIELD_DESCRIPTOR* d = nullptr;
        if (tile->GetFieldState(i, &state, &interactive) != S_OK || !(state & CPFS_DISPLAY_IN_SELECTED_TILE)) continue;
        if (provider->GetFieldDescriptorAt(i, &d) != S_OK || !d) continue;
        PWSTR value = nullptr;
        std::string shown;
        if (tile->GetStringValue(i, &value) == S_OK && value)
            shown = d->cpft == CPFT_PASSWORD_TEXT ? std::string(std::char_traits<char16_t>::length(value), '*') : narrow(value);
        std::printf("    %2u  %-12s  %s%s\n", static_cast<unsigned>(i), field_type_name(d->cpft), shown.c_str(),
                    interactive == CPFIS_FOCUSED ? "  [focus]" : "");
        if (value) {
            std::fill_n(value, std::char_traits<char16_t>::length(value), u'\0');
            dvx::platform::task_mem_free(value);
        }
        dvx::platform::task_mem_free(d->pszLabel);
        dvx::platform::task_mem_free(d);
    }
    CREDENTIAL_PROVIDER_GET_SERIALIZATION_RESPONSE response{};
    CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION s{};
    const HRESULT hr = tile->GetSerialization(&response, &s, nullptr, nullptr);
    std::printf("  Submit: 0x%08X, response %d, %u bytes for package %u\n", static_cast<unsigned>(hr),
                static_cast<int>(response), static_cast<unsigned>(s.cbSerialization),
                static_cast<unsigned>(s.ulAuthenticationPackage));
    if (s.rgbSerialization) {
        dvx::util::ByteReader r(std::span<const std::uint8_t>(s.rgbSerialization, s.cbSerialization));
        const std::uint32_t type = r.le32();
        const bool change = cpus_of_submit_is_change(s.cbSerialization, s.rgbSerialization);
        const char* names[] = {"domain", "user", change ? "old password" : "password", "new password"};
        std::printf("    message type %u (%s)\n", static_cast<unsigned>(type), change ? "change password" : "logon");
        for (int i = 0; i < (change ? 4 : 3); ++i) {
            const std::uint16_t length = r.le16();
            r.le16();
            const std::uint32_t offset = r.le32();
            if (i >= 2) {
                std::printf("    %-12s  %u bytes, protected\n", names[i], static_cast<unsigned>(length));
                continue;
            }
            dvx::util::ByteReader at(std::span<const std::uint8_t>(s.rgbSerialization, s.cbSerialization));
            at.skip(offset);
            std::printf("    %-12s  %s\n", names[i], narrow(at.utf16le(length / 2u).c_str()).c_str());
        }
        std::fill_n(s.rgbSerialization, s.cbSerialization, std::uint8_t{0});
        dvx::platform::task_mem_free(s.rgbSerialization);
    }
    tile->Release();
}

}  // namespace

int run_scenario(const std::string& module_path, std::uint32_t cpus, bool show_layout) {
    void* lib = dlopen(module_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        std::fprintf(stderr, "cpsim: cannot load the module %s: %s\n", module_path.c_str(), dlerror());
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

    dll_main(instance, 1, nullptr);
    std::printf("Scenario: %s\n", scenario_name(cpus));

    IClassFactory* factory = nullptr;
    HRESULT hr = get_class_object(&CLSID_DorvanixProvider, &IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (hr == S_OK && factory) {
        ICredentialProvider* provider = nullptr;
        hr = factory->CreateInstance(nullptr, IID_ICredentialProvider, reinterpret_cast<void**>(&provider));
        factory->Release();
        if (hr == S_OK && provider) {
            hr = provider->SetUsageScenario(static_cast<CREDENTIAL_PROVIDER_USAGE_SCENARIO>(cpus), 0);
            if (hr == S_OK) {
                show_fields(provider, "  The Dorvanix tile is offered with %u fields:\n");
                show_tile(provider);
            } else {
                show_decline(hr);
                if (show_layout) show_fields(provider, "  The layout it describes for this scenario (%u fields):\n");
            }
            provider->Release();
        }
    }
    if (hr != S_OK && hr != E_NOTIMPL && hr != E_INVALIDARG)
        std::printf("  The module could not be used (0x%08X).\n", static_cast<unsigned>(hr));

    const HRESULT unload = can_unload();
    if (unload != S_OK) std::printf("  Warning: the module is still in use and would stay loaded.\n");
    dll_main(instance, 0, nullptr);
    dlclose(lib);
    return 0;
}

}  // namespace cpsim
