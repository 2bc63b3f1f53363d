// Windows' own loader (cpsim.exe): LoadLibraryW runs the module's process attach, FreeLibrary
// its process detach.
#include <windows.h>

#include <cstdio>

#include "lsa/secret_wipe.h"
#include "module_loader.h"
#include "win32port/sim_control.h"

namespace cpsim {

namespace {

std::wstring wide_path(const std::string& path) {
    const int size = static_cast<int>(path.size());
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), size, nullptr, 0);
    if (n <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), size, wide.data(), n);
    return wide;
}

std::string g_machine;  // the simulators' settings for the next load
// The settings hold the pre-boot password and the driver's state in the clear: wiped as the
// program ends, before g_machine (made first, so destroyed after this) gives its buffer back.
struct WipeMachineAtExit {
    ~WipeMachineAtExit() { dvx::sim::lsa::wipe(g_machine); }
} g_wipe_machine_at_exit;
HMODULE g_loaded = nullptr;  // the module loaded now, if any

// The value of NAME= in the settings, "" when there is none.
std::string machine_value(const char* name) {
    const std::string key = std::string(name) + "=";
    for (std::size_t start = 0; start < g_machine.size();) {
        std::size_t end = g_machine.find('\n', start);
        if (end == std::string::npos) end = g_machine.size();
        if (g_machine.compare(start, key.size(), key) == 0) return g_machine.substr(start + key.size(), end - start - key.size());
        start = end + 1;
    }
    return {};
}

// The settings with the line NAME= replaced by NAME=VALUE (none when value is empty).
void replace_machine_line(const char* name, const std::string& value) {
    const std::string key = std::string(name) + "=";
    std::string kept;
    // Room for all of it at once: a buffer given up while growing would keep the secrets it held.
    kept.reserve(g_machine.size() + key.size() + value.size() + 2);
    for (std::size_t start = 0; start < g_machine.size();) {
        std::size_t end = g_machine.find('\n', start);
        end = end == std::string::npos ? g_machine.size() : end + 1;
        if (g_machine.compare(start, key.size(), key) != 0) kept.append(g_machine, start, end - start);
        start = end;
    }
    if (!kept.empty() && kept.back() != '\n') kept += '\n';
    if (!value.empty()) kept += key + value + "\n";
    dvx::sim::lsa::wipe(g_machine);
    g_machine.swap(kept);
    dvx::sim::lsa::wipe(kept);
}

template <class Entry>
Entry entry_point(HMODULE library, const char* name) {
    return reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

}  // namespace

bool load_module(const std::string& path, LoadedModule* module, std::string* error) {
    *module = {};
    const std::wstring wide = wide_path(path);
    if (wide.empty() && !path.empty()) {
        *error = "cannot load the module " + path + ": the path is not valid UTF-8";
        return false;
    }
    const HMODULE library = LoadLibraryW(wide.c_str());
    if (!library) {
        *error = "cannot load the module " + path + ": Windows error " + std::to_string(GetLastError());
        return false;
    }
    module->get_class_object = entry_point<GetClassObjectEntry>(library, "DllGetClassObject");
    module->can_unload_now = entry_point<CanUnloadNowEntry>(library, "DllCanUnloadNow");
    if (!module->get_class_object || !module->can_unload_now) {
        *error = "the module lacks its COM entry points";
        FreeLibrary(library);
        *module = {};
        return false;
    }
    // The test-only module takes the machine's simulators before anything else is asked of it.
    const auto control = entry_point<dvx::sim::win32port::ControlFunction>(library, dvx::sim::win32port::control_export);
    if (control && !g_machine.empty()) {
        char report[512] = {};
        const std::uint32_t rc = control(g_machine.c_str(), report, sizeof(report));
        if (rc != 0) {
            *error = "the module's " + std::string(dvx::sim::win32port::control_export) +
                     " refused the machine's settings (" + std::to_string(rc) + ")";
            FreeLibrary(library);
            *module = {};
            return false;
        }
    }
    module->library = library;
    module->instance = library;
    g_loaded = library;
    return true;
}

namespace {

// The simulators live in the module and go with it, while cpsim's token and security driver live
// for the whole run (as on the host, whose simulators are cpsim's own): the state an export of
// the module hands out as this load left it goes into the settings line `line` for the next load.
void keep_state(HMODULE library, const char* export_name, const char* line) {
    const auto state = entry_point<dvx::sim::win32port::TokenStateFunction>(library, export_name);
    if (!state || g_machine.empty()) return;
    const std::uint32_t needed = state(nullptr, 0);
    std::string text(needed, '\0');
    if (needed == 0 || state(text.data(), needed) != needed) text.clear();
    text.resize(text.empty() ? 0 : needed - 1);
    replace_machine_line(line, text);
    dvx::sim::lsa::wipe(text);
}

// The token (the card, the driver's single sign-on area) and the driver (the Dorvanix password
// among it), as the loaded module has left them.
void keep_simulators(HMODULE library) {
    keep_state(library, dvx::sim::win32port::token_state_export, "token");
    keep_state(library, dvx::sim::win32port::driver_state_export, "driver_state");
}

}  // namespace

void unload_module(LoadedModule* module) {
    if (!module->library) return;
    keep_simulators(static_cast<HMODULE>(module->library));
    if (g_loaded == module->library) g_loaded = nullptr;
    // An address inside the module finds it again while the loader still holds it mapped.
    const auto inside = reinterpret_cast<LPCWSTR>(reinterpret_cast<void*>(module->get_class_object));
    FreeLibrary(static_cast<HMODULE>(module->library));
    *module = {};
    // Each logon screen and each reboot starts with the module's state new: a module that pins
    // itself, or that something else still holds, keeps its globals for the next screen.
    HMODULE still = nullptr;
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           inside, &still))
        std::printf("  Warning: the module stayed loaded after FreeLibrary: its state goes on into the next screen.\n");
}

void set_module_machine(const std::string& settings) {
    dvx::sim::lsa::wipe(g_machine);
    g_machine = settings;
}

std::string move_module_card(const std::string& action) {
    const std::string edition = machine_value("edition");
    bool has_reader = false;
    for (const char* name : {"E-Tessera", "BIO", "Bastion", "Roamer"})
        has_reader = has_reader || lstrcmpiA(edition.c_str(), name) == 0;
    has_reader = has_reader && machine_value("driver") != "none";
    if (g_loaded) {
        const auto card = entry_point<dvx::sim::win32port::CardFunction>(g_loaded, dvx::sim::win32port::card_export);
        if (!card) return "the module has no simulated token reader";
        has_reader = card(action.c_str()) == 0;
    }
    if (!has_reader) return "this machine has no token reader (E-Tessera, BIO, Bastion or Roamer have one)";
    // The next load of the module starts with the card where the person left it.
    replace_machine_line("card", action == "insert" ? "in" : "out");
    return {};
}

std::string module_help_desk_response(const std::string& challenge) {
    if (!g_loaded) return {};
    const auto help_desk =
        entry_point<dvx::sim::win32port::HelpDeskFunction>(g_loaded, dvx::sim::win32port::help_desk_export);
    char response[17] = {};
    if (!help_desk || help_desk(challenge.c_str(), response, sizeof response) != 0) return {};
    return response;
}

bool module_card_password_is(const std::string& password) {
    const auto is = g_loaded ? entry_point<dvx::sim::win32port::CardPasswordFunction>(
                                   g_loaded, dvx::sim::win32port::card_password_export)
                             : nullptr;
    return is && is(password.c_str()) == 0;
}

std::string module_driver_password() {
    if (g_loaded) keep_simulators(g_loaded);
    // DvxSimDriverState's bytes begin with the password's length (4 bytes, little-endian) and
    // the password.
    std::string hex = machine_value("driver_state");
    const auto byte_at = [&hex](std::size_t i) {
        const auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
        return static_cast<std::size_t>(digit(hex[2 * i]) << 4 | digit(hex[2 * i + 1]));
    };
    std::string password;
    if (hex.size() >= 8) {
        const std::size_t n = byte_at(0) | byte_at(1) << 8 | byte_at(2) << 16 | byte_at(3) << 24;
        if (hex.size() >= 2 * (4 + n)) {
            password.reserve(n);  // filled in place: no shorter copy is left behind
            for (std::size_t i = 0; i < n; ++i) password += static_cast<char>(byte_at(4 + i));
        }
    }
    dvx::sim::lsa::wipe(hex);
    return password;
}

}  // namespace cpsim
