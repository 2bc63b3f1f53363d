// Windows' own loader (cpsim.exe): LoadLibraryW runs the module's process attach, FreeLibrary
// its process detach.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "lsa/secret_wipe.h"
#include "module_loader.h"
#include "module_output.h"
#include "reader/card_move.h"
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

// The value of the line NAME= in lines of NAME=VALUE (the settings, a report), "" when there is none.
std::string line_value(const std::string& lines, const char* name) {
    const std::string key = std::string(name) + "=";
    for (std::size_t start = 0; start < lines.size();) {
        std::size_t end = lines.find('\n', start);
        if (end == std::string::npos) end = lines.size();
        if (lines.compare(start, key.size(), key) == 0) return lines.substr(start + key.size(), end - start - key.size());
        start = end + 1;
    }
    return {};
}

std::string machine_value(const char* name) { return line_value(g_machine, name); }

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

// The token's moves of the run that outlive a load of the module: the simulators go with each
// load, the person at the reader stays for the run.
using Clock = std::chrono::steady_clock;
struct TimedMove {
    Clock::time_point due;
    std::string action;  // insert, remove or swap
};
std::vector<TimedMove> g_timed;         // +MS moves still to come, in the order they fall due
std::vector<std::string> g_at_request;  // #N and @verify steps made while no module was loaded
std::map<std::string, std::string> g_card_steps;  // --insert-card-at / --remove-card-at
std::uint64_t g_reader_requests = 0;    // the reader's requests of the run in the loads before
std::atomic<unsigned> g_run_number{0};  // a +MS line is printed only in the run that asked for it

std::string card_place(const std::string& action) {
    return action == "insert" ? "in" : action == "swap" ? "other" : "out";
}

// The settings for a load: the run's, with the token's moves due meanwhile and the reader's
// requests still to come for --insert-card-at / --remove-card-at.
std::string settings_for_load() {
    const Clock::time_point now = Clock::now();
    while (!g_timed.empty() && g_timed.front().due <= now) {
        replace_machine_line("card", card_place(g_timed.front().action));
        g_timed.erase(g_timed.begin());
    }
    std::string settings;
    settings.reserve(g_machine.size() + 2 * 40);  // the run's lines and two more, no copy given up
    settings = g_machine;
    for (const auto& [step, line] : {std::pair<const char*, const char*>{"insert_at", "insert_card_at"},
                                     std::pair<const char*, const char*>{"remove_at", "remove_card_at"}}) {
        const auto it = g_card_steps.find(step);
        if (it == g_card_steps.end()) continue;
        const std::uint64_t n = std::strtoull(it->second.c_str(), nullptr, 0);
        if (n > g_reader_requests) settings += std::string(line) + "=" + std::to_string(n - g_reader_requests) + "\n";
    }
    return settings;
}

// Hands the loaded module's reader the moves still to come.
void hand_on_moves(HMODULE library) {
    const auto card = entry_point<dvx::sim::win32port::CardFunction>(library, dvx::sim::win32port::card_export);
    if (!card) return;
    for (const std::string& step : g_at_request) card(step.c_str());
    g_at_request.clear();
    const Clock::time_point now = Clock::now();
    for (const TimedMove& move : g_timed) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(move.due - now).count();
        card((move.action + " +" + std::to_string(ms > 0 ? ms : 0)).c_str());
    }
}

// The "[reader]" line of a +MS move, printed when its time comes (the module's simulators make
// the move itself just before they are next asked).
struct TimedLine {
    unsigned run;
    DWORD ms;
    const char* text;
};

DWORD WINAPI print_when_due(void* parameter) {
    const TimedLine line = *static_cast<TimedLine*>(parameter);
    delete static_cast<TimedLine*>(parameter);
    Sleep(line.ms);
    if (g_run_number.load() != line.run) return 0;
    OwnOutput own;
    std::printf("  [reader] %s\n", line.text);
    return 0;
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
        std::string settings = settings_for_load();
        const std::uint32_t rc = control(settings.c_str(), report, sizeof(report));
        dvx::sim::lsa::wipe(settings);
        if (rc != 0) {
            *error = "the module's " + std::string(dvx::sim::win32port::control_export) +
                     " refused the machine's settings (" + std::to_string(rc) + ")";
            FreeLibrary(library);
            *module = {};
            return false;
        }
    }
    if (control && !g_machine.empty()) hand_on_moves(library);
    module->library = library;
    module->instance = library;
    g_loaded = library;
    return true;
}

namespace {

// The card's place and the count of the reader's requests as this load left them, for the next
// load (the moves made at a request or on time happen inside the module).
void keep_card_place(HMODULE library) {
    const auto control = entry_point<dvx::sim::win32port::ControlFunction>(library, dvx::sim::win32port::control_export);
    if (!control || g_machine.empty()) return;
    const Clock::time_point asked = Clock::now();
    char report[512] = {};
    if (control(nullptr, report, sizeof report) != 0) return;
    const std::string place = line_value(report, "card");
    if (place == "in" || place == "out" || place == "other") replace_machine_line("card", place);
    g_reader_requests += std::strtoull(line_value(report, "reader_requests").c_str(), nullptr, 10);
    // The moves due by then are made: the module's simulators made them before reporting.
    while (!g_timed.empty() && g_timed.front().due <= asked) g_timed.erase(g_timed.begin());
}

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

// The card's place, the token (the card, the driver's single sign-on area) and the driver (the
// Dorvanix password among it), as the loaded module has left them.
void keep_simulators(HMODULE library) {
    keep_card_place(library);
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
    // A new run (or none): the token's moves of the run before are gone with it.
    g_timed.clear();
    g_at_request.clear();
    g_card_steps.clear();
    g_reader_requests = 0;
    ++g_run_number;
}

void set_module_card_steps(const std::map<std::string, std::string>& steps) { g_card_steps = steps; }

std::string move_module_card(const std::vector<std::string>& words) {
    dvx::sim::reader::CardMove move;
    if (std::string problem = dvx::sim::reader::parse_card_move(words, &move); !problem.empty()) return problem;
    const std::string& action = words[0];
    std::string text = action;
    for (std::size_t i = 1; i < words.size(); ++i) text += " " + words[i];
    const std::string edition = machine_value("edition");
    bool has_reader = false;
    for (const char* name : {"E-Tessera", "BIO", "Bastion", "Roamer"})
        has_reader = has_reader || lstrcmpiA(edition.c_str(), name) == 0;
    has_reader = has_reader && machine_value("driver") == "installed";
    if (g_loaded) {
        const auto card = entry_point<dvx::sim::win32port::CardFunction>(g_loaded, dvx::sim::win32port::card_export);
        if (!card) return "the module has no simulated token reader";
        has_reader = card(text.c_str()) == 0;
    }
    if (!has_reader) return "this machine has no token reader (E-Tessera, BIO, Bastion or Roamer have one)";
    using When = dvx::sim::reader::CardMove::When;
    if (move.when == When::now) {
        // The next load of the module starts with the card where the person left it.
        replace_machine_line("card", card_place(action));
    } else if (move.when == When::after_ms) {
        // Kept for the loads to come until its time (a later load gets what is left of it).
        const TimedMove timed{Clock::now() + std::chrono::milliseconds(move.n), action};
        auto at = g_timed.begin();
        while (at != g_timed.end() && at->due <= timed.due) ++at;
        g_timed.insert(at, timed);
        auto* due = new TimedLine{g_run_number.load(), static_cast<DWORD>(move.n > 0x7FFFFFFFu ? 0x7FFFFFFFu : move.n),
                                  dvx::sim::reader::card_move_text(move.action)};
        if (HANDLE thread = CreateThread(nullptr, 0, print_when_due, due, 0, nullptr)) CloseHandle(thread);
        else delete due;
    } else if (!g_loaded) {
        g_at_request.push_back(text);
    }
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

std::string module_carried_state() {
    if (g_loaded) keep_simulators(g_loaded);
    std::string lines;
    lines.reserve(g_machine.size());  // filled in place: no copy given up holds the states
    for (const char* name : {"token", "driver_state"}) {
        std::string value = machine_value(name);
        if (!value.empty()) lines.append(name).append("=").append(value).append("\n");
        dvx::sim::lsa::wipe(value);
    }
    return lines;
}

std::string module_driver_password() {
    // Only the driver's state: the card's place and the reader's count are taken once per load,
    // as it is unloaded, and this is asked after every step too.
    if (g_loaded) keep_state(g_loaded, dvx::sim::win32port::driver_state_export, "driver_state");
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
