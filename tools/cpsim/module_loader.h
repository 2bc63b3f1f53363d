// Loading the provider module into cpsim's process the way Windows' loader loads dvxcp.dll into
// the logon user interface. Only this differs between the builds:
// - host (module_loader_host.cpp): dlopen, dlsym and dlclose; the module is registered on the
//   simulated machine, which is where it learns its Windows path and version, and cpsim calls
//   DllMain for the process attach and detach itself, as Windows' loader would;
// - win32 (module_loader_win32.cpp): LoadLibraryW, GetProcAddress and FreeLibrary, whose loader
//   calls DllMain itself.
// Everything else about the module (the class factory, the provider, the tile) is COM and the
// same on both.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "util/export.h"

namespace cpsim {

// The module's entry points: DllMain(instance, reason, reserved), DllGetClassObject(rclsid,
// riid, ppv) and DllCanUnloadNow().
using ProcessEntry = std::int32_t(DVX_STDCALL*)(void* instance, std::uint32_t reason, void* reserved);
using GetClassObjectEntry = std::int32_t(DVX_STDCALL*)(const void* clsid, const void* iid, void** object);
using CanUnloadNowEntry = std::int32_t(DVX_STDCALL*)();

struct LoadedModule {
    void* library = nullptr;   // the loader's handle; null while nothing is loaded
    void* instance = nullptr;  // the HINSTANCE the module knows itself by
    ProcessEntry dll_main = nullptr;  // where cpsim calls it itself (the host); null on Windows
    GetClassObjectEntry get_class_object = nullptr;
    CanUnloadNowEntry can_unload_now = nullptr;
};

// Loads the module at path (UTF-8), finds its COM entry points and attaches the process to it.
// False with *error, and nothing left loaded, when it cannot.
bool load_module(const std::string& path, LoadedModule* module, std::string* error);
// Detaches the process from the module and unloads it; *module is empty afterwards.
void unload_module(LoadedModule* module);

// The machine's simulator settings (machine.conf lines, the password in the clear) for a module
// that carries its simulators: cpsim.exe hands them to dvxcp_sim.dll's DvxSimControl right after
// loading it, before any COM call. The host's simulators are cpsim's own: it keeps nothing.
// An empty text forgets them (the copy kept is wiped).
void set_module_machine(const std::string& settings);

// cpsim.exe (module_loader_win32.cpp) only: a script's card step (its words, checked before:
// insert, remove or swap, now, +MS, #N or @verify), made by the person at the loaded test-only
// module's reader, or kept for the next load while none is loaded; the card's place carries over
// from one load to the next, and +MS runs on the real clock (its "[reader]" line printed when
// the time comes). "" or why it cannot. The host's reader is cpsim's own (token_reader.cpp).
std::string move_module_card(const std::vector<std::string>& words);
// cpsim.exe only: --insert-card-at N / --remove-card-at N ("insert_at", "remove_at"): the card
// moves just before the reader's request N of the run, counted over the run's loads.
void set_module_card_steps(const std::map<std::string, std::string>& steps);
// cpsim.exe only: the Dorvanix password the test-only module's security driver holds now (the
// loaded module's, else as the last load left it), "" without a driver. The caller wipes it.
std::string module_driver_password();
// cpsim.exe only: the token's and the driver's state as the run's loads of the module have left
// them, as settings lines (token=, driver_state=) for a machine that goes on from there (the
// report after a story); "" when there are none. They hold passwords: the caller wipes them.
std::string module_carried_state();
// cpsim.exe only: whether the loaded test-only module's token card now checks this password
// (false while no module is loaded: its card lives in the module).
bool module_card_password_is(const std::string& password);
// cpsim.exe only: the help desk's response to a remote reset's challenge, from the loaded
// test-only module's token; "" when there is none.
std::string module_help_desk_response(const std::string& challenge);

}  // namespace cpsim
