// The provider sits above the module: the class factory, the entry point and the reset path
// reach it only through these functions, which the provider hands down when its code is part of
// the program.
#pragma once
#include "module/com_interfaces.h"

namespace dvx::module {

struct ProviderHooks {
    // A new provider answering riid; CLASS_E_CLASSNOTAVAILABLE when none is handed down.
    com::HRESULT (*create_provider)(const com::IID& riid, void** ppv) noexcept = nullptr;
    // True when the after-reboot key was created by this call (the first load since boot).
    bool (*after_reboot_key_created)() = nullptr;
    // Clears the provider's process-wide state.
    void (*reset)() = nullptr;
    // Whether Windows asked for the logon scenario (the token's waits show no progress there).
    bool (*logon_scenario)() = nullptr;
};

void set_provider_hooks(const ProviderHooks& hooks);
const ProviderHooks& provider_hooks();

}  // namespace dvx::module
