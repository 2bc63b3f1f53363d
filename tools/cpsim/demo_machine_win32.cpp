// cpsim.exe's machine: Wine's own (its registry through the real API, C:\, the real clock and
// session). The machine folder keeps only what has no Windows home: the Windows accounts
// (accounts.txt, sim/lsa's database) and the simulators' settings (machine.conf), which go to
// dvxcp_sim.dll's DvxSimControl when the module is loaded (module_loader_win32.cpp).
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "bioapi/standin_control.h"
#include "demo_machine.h"
#include "lsa/secret_wipe.h"
#include "module_loader.h"
#include "secdrv/fingerprint_cases.h"

namespace cpsim {

namespace {

struct RunState {
    std::string folder;
    Settings stored;    // machine.conf
    Settings settings;  // with the run's choices and the defaults
    std::set<std::string> chosen;
    bool session_chosen = false;
};

RunState g_run;

// The settings dvxcp_sim.dll's simulators take (sim/win32port/sim_control.h).
constexpr const char* simulator_keys[] = {"driver", "edition", "user", "password", "card", "auth_mode", "policy_word", "fingers"};

// The BioAPI framework stand-in, bioapi100.dll, which the build copies beside cpsim.exe: the
// module loads the framework by that name and Windows' loader looks in the program's folder
// first, so the module and cpsim.exe share this one copy. The chosen finger goes on its sensor
// as on the host (demo_machine.cpp); without one, a capture times out there too.
HMODULE g_framework = nullptr;

template <class Entry>
Entry framework_entry(const char* name) {
    return reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(g_framework, name)));
}

std::string install_fingerprint_framework(const std::string& finger) {
    if (!g_framework) {
        wchar_t program[MAX_PATH + 1] = {};
        const DWORD n = GetModuleFileNameW(nullptr, program, MAX_PATH);
        if (n > 0 && n < MAX_PATH)
            g_framework = LoadLibraryW((std::filesystem::path(program).parent_path() / L"bioapi100.dll").c_str());
    }
    const auto reset = g_framework ? framework_entry<BioSimResetFn>("BioSim_Reset") : nullptr;
    const auto set_finger = g_framework ? framework_entry<BioSimSetFingerFn>("BioSim_SetFinger") : nullptr;
    if (!reset || !set_finger)
        return finger.empty() ? "" : "cannot open the fingerprint framework stand-in (bioapi100.dll beside cpsim.exe)";
    reset();
    std::vector<std::uint8_t> templ;
    if (finger == "match") templ = dvx::sim::secdrv::demo_finger(0);
    // A finger the driver holds under none of the enrolled-finger settings.
    if (finger == "mismatch") templ = dvx::sim::secdrv::unenrolled_finger();
    if (!templ.empty()) set_finger(biosim_finger, templ.data(), static_cast<std::uint32_t>(templ.size()));
    if (finger == "cancel") set_finger(biosim_cancel, nullptr, 0);
    return {};
}

void wipe_settings(Settings& s) {
    if (auto p = s.find("password"); p != s.end()) dvx::sim::lsa::wipe(p->second);
}

}  // namespace

std::string install_run_machine(const RunMachine& run) {
    leave_run_machine();
    g_run.folder = run.folder;
    if (std::string e = read_settings(run.folder, &g_run.stored); !e.empty()) return e;
    g_run.settings = effective_settings(g_run.stored, run.choices);
    for (const auto& choice : run.choices.settings) g_run.chosen.insert(choice.first);
    g_run.session_chosen = run.choices.settings.count("session") > 0;
    std::string control;
    for (const char* key : simulator_keys)
        if (auto it = g_run.settings.find(key); it != g_run.settings.end()) control += std::string(key) + "=" + it->second + "\n";
    set_module_machine(control);
    dvx::sim::lsa::wipe(control);
    return install_fingerprint_framework(run.finger);
}

std::string finish_run_machine() {
    // The simulators live in the module and went with it: nothing of theirs is kept yet.
    return {};
}

void leave_run_machine() {
    wipe_settings(g_run.stored);
    wipe_settings(g_run.settings);
    g_run = RunState{};
    set_module_machine({});
}

std::string store_machine_choices(const std::string& folder, const MachineChoices& choices) {
    Settings stored;
    if (std::string e = read_settings(folder, &stored); !e.empty()) return e;
    for (const auto& [k, v] : choices.settings)
        if (k != "debug") stored[k] = v;
    stored.erase("clock_ms");
    std::string e = write_settings(folder, stored);
    wipe_settings(stored);
    return e;
}

std::string log_file_on_host() { return "C:\\RirudEzu.txt"; }

std::string run_session() { return g_run.settings["session"]; }

std::string store_session(const std::string& session) {
    if (g_run.session_chosen || g_run.stored["session"] == session) return {};
    if (session.empty() && !g_run.stored.count("session")) return {};
    g_run.stored["session"] = session;
    return write_settings(g_run.folder, g_run.stored);
}

const Settings& run_settings() { return g_run.settings; }

bool dorvanix_password_is(const std::string&) { return false; }

void print_machine(std::FILE* out, const std::string& shown_folder) {
    Settings& s = g_run.settings;
    auto stored_mark = [&](const char* key) {
        if (g_run.chosen.count(key)) return "  (this run only)";
        return g_run.stored.count(key) ? "" : "  (default)";
    };
    std::fprintf(out, "Machine folder:    %s\n", shown_folder.c_str());
    std::fprintf(out, "System language:   0x%04X (Wine's)\n", static_cast<unsigned>(GetUserDefaultUILanguage()));
    std::fprintf(out, "Security driver:   %s%s\n", s["driver"].c_str(), stored_mark("driver"));
    std::fprintf(out, "Edition:           %s%s\n", s["edition"].c_str(), stored_mark("edition"));
    std::fprintf(out, "Pre-boot user:     %s%s\n", s["user"].c_str(), stored_mark("user"));
    std::fprintf(out, "Dorvanix password: %s\n", password_place(s).c_str());
    if (s.count("policy_word")) std::fprintf(out, "Policy word:       %s\n", s["policy_word"].c_str());
    if (s.count("auth_mode")) std::fprintf(out, "Authentication:    %s\n", s["auth_mode"].c_str());
    std::fprintf(out, "Enrolled fingers:  %s%s\n", s["fingers"].c_str(), stored_mark("fingers"));
}

std::string accounts_file() { return g_run.folder + "/accounts.txt"; }

std::string computer_name() {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD n = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(name, &n)) return {};
    std::string out;
    for (DWORD i = 0; i < n; ++i) out += static_cast<char>(name[i] < 0x80 ? name[i] : L'?');
    return out;
}

bool advance_clock(std::uint64_t) { return false; }

bool reboot_machine() { return false; }

// Windows keeps the session itself; cpsim.exe has none to set.
void set_session_user(const std::u16string&, const std::u16string&) {}

}  // namespace cpsim
