// cpsim.exe's machine: Wine's own (its registry through the real API, C:\, the real clock and
// session). The machine folder keeps only what has no Windows home: the Windows accounts
// (accounts.txt, sim/lsa's database) and the simulators' settings (machine.conf), which go to
// dvxcp_sim.dll's DvxSimControl when the module is loaded (module_loader_win32.cpp).
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "bioapi/standin_control.h"
#include "demo_machine.h"
#include "dialog_view.h"
#include "lsa/secret_wipe.h"
#include "module_loader.h"
#include "machine_report.h"
#include "secdrv/fingerprint_cases.h"
#include "system_port.h"
#include "win32port/report_export.h"
#include "token_reader.h"

namespace cpsim {

namespace {

// The settings dvxcp_sim.dll's simulators take (sim/win32port/sim_control.h).
constexpr const char* simulator_keys[] = {"driver", "edition", "user", "password", "card", "auth_mode", "policy_word", "fingers",
                                          "oem", "strategy", "crypto_sub_status"};

// The registry values cpsim sets on the machine, under HKEY_LOCAL_MACHINE: the module's debug
// switch and the provider's values (--set), the same keys and names as the host's machine.
constexpr const wchar_t* debug_key = L"Software\\Brenhold";
constexpr const wchar_t* provider_key = L"Software\\Brenhold\\Credential Provider";
// The logon user interface's key, where the module leaves its class id as the last provider used.
constexpr const wchar_t* logon_ui_key = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Authentication\\LogonUI";
constexpr const wchar_t* logon_ui_value = L"LastLoggedOnProvider";

std::string narrow(const std::wstring& text);

std::wstring wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// "" when the DWORD is written, else why not.
std::string set_dword(const wchar_t* path, const std::wstring& name, DWORD value) {
    const LONG rc = RegSetKeyValueW(HKEY_LOCAL_MACHINE, path, name.c_str(), REG_DWORD, &value, sizeof value);
    if (rc == ERROR_SUCCESS) return {};
    return "cannot set HKLM\\" + narrow(path) + "\\" + narrow(name) + ": Windows error " + std::to_string(rc);
}

// A registry value set for one run, with what was there before; put back when the run ends,
// however it ends (the last of them as the process ends: a run stopped by an error or an
// exception leaves Wine's registry as it found it too).
struct SavedValue {
    const wchar_t* path = nullptr;
    std::wstring name;
    std::vector<std::wstring> made_keys;  // the keys on the path that were not there, outermost first
    bool existed = false;
    DWORD type = 0;
    std::vector<BYTE> data;
};

struct RunValues {
    std::vector<SavedValue> saved;

    // Reads what is there now, then sets the value; "" or why it could not.
    std::string set(const wchar_t* path, const std::wstring& name, DWORD value) {
        save(path, name);
        return set_dword(path, name, value);
    }

    // Keeps what is there now, to be put back.
    void save(const wchar_t* path, const std::wstring& name) {
        SavedValue s;
        s.path = path;
        s.name = name;
        const std::wstring full = path;
        for (std::size_t end = 0; end != std::wstring::npos;) {
            end = full.find(L'\\', end + 1);
            std::wstring key = full.substr(0, end);
            HKEY opened = nullptr;
            if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_QUERY_VALUE, &opened) == ERROR_SUCCESS)
                RegCloseKey(opened);
            else
                s.made_keys.push_back(std::move(key));
        }
        HKEY key = nullptr;
        if (s.made_keys.empty() && RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
            DWORD size = 0;
            if (RegQueryValueExW(key, name.c_str(), nullptr, &s.type, nullptr, &size) == ERROR_SUCCESS) {
                s.data.resize(size);
                s.existed = RegQueryValueExW(key, name.c_str(), nullptr, &s.type, s.data.data(), &size) == ERROR_SUCCESS;
                s.data.resize(size);
            }
            RegCloseKey(key);
        }
        saved.push_back(std::move(s));
    }

    // Puts every value back, the last set first: absent stays absent, and a key the run made
    // goes again when nothing else came into it. "" or the first thing that failed.
    std::string put_back() {
        std::string problem;
        for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
            LONG rc = it->existed ? RegSetKeyValueW(HKEY_LOCAL_MACHINE, it->path, it->name.c_str(), it->type,
                                                    it->data.data(), static_cast<DWORD>(it->data.size()))
                                  : RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, it->path, it->name.c_str());
            if (rc == ERROR_FILE_NOT_FOUND && !it->existed) rc = ERROR_SUCCESS;
            for (auto made = it->made_keys.rbegin(); rc == ERROR_SUCCESS && made != it->made_keys.rend(); ++made)
                drop_if_empty(made->c_str());
            if (rc != ERROR_SUCCESS && problem.empty())
                problem = "cannot put back HKLM\\" + narrow(it->path) + "\\" + narrow(it->name) +
                          ": Windows error " + std::to_string(rc);
        }
        saved.clear();
        return problem;
    }

    static void drop_if_empty(const wchar_t* path) {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return;
        DWORD subkeys = 1, values = 1;
        const bool empty = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values,
                                            nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
                           subkeys == 0 && values == 0;
        RegCloseKey(key);
        if (empty) RegDeleteKeyW(HKEY_LOCAL_MACHINE, path);
    }

    ~RunValues() {
        if (std::string e = put_back(); !e.empty()) std::fprintf(stderr, "cpsim: %s\n", e.c_str());
    }
};

RunValues g_run_values;

// Whether the command reports the machine itself (status and machine: print_machine ran;
// remember: the account went in; the report after a story), where the policies are read
// through the module. Before a
// script's steps they are not: that load of the module would cost every run the token's real
// waits (seconds on E-Tessera and BIO), which the host's virtual clock does not have.
bool g_machine_reported = false;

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

// The registry trees the module writes, all under HKEY_LOCAL_MACHINE: its own keys (the volatile
// AfterReboot key among them) and the logon user interface's key.
constexpr const wchar_t* module_trees[] = {debug_key, logon_ui_key};

enum class KeyKind { is_volatile, stable, unknown };

// Windows lists no key's volatility, but a volatile key takes only volatile subkeys: creating a
// stable one under it fails with ERROR_CHILD_MUST_BE_VOLATILE. A probe subkey created under a
// stable key is deleted at once; a name that is there already tells nothing (it is only
// opened), so another one is tried. *error: the failed call's code for an unknown kind.
KeyKind kind_of(HKEY key, LONG* error) {
    for (unsigned attempt = 0; attempt < 16; ++attempt) {
        const std::wstring name = L"cpsim-reboot-probe-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(GetTickCount() + attempt);
        HKEY probe = nullptr;
        DWORD disposition = 0;
        *error = RegCreateKeyExW(key, name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ, nullptr, &probe,
                                 &disposition);
        if (*error == ERROR_CHILD_MUST_BE_VOLATILE) return KeyKind::is_volatile;
        if (*error != ERROR_SUCCESS) return KeyKind::unknown;
        RegCloseKey(probe);
        if (disposition == REG_CREATED_NEW_KEY) {
            *error = RegDeleteKeyW(key, name.c_str());
            return *error == ERROR_SUCCESS ? KeyKind::stable : KeyKind::unknown;
        }
    }
    *error = ERROR_ALREADY_EXISTS;
    return KeyKind::unknown;
}

std::string narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) out += static_cast<char>(c < 0x80 ? c : L'?');
    return out;
}

// Deletes parent\name with everything below it when it is volatile, else looks at each of its
// subkeys the same way (shown: the key's full name). A key that is not there is fine. "" or
// what could not be done, for the first key that could not be probed, read or deleted.
std::string drop_volatile_keys(HKEY parent, const std::wstring& name, const std::string& shown) {
    HKEY key = nullptr;
    LONG rc = RegOpenKeyExW(parent, name.c_str(), 0, KEY_READ | KEY_CREATE_SUB_KEY, &key);
    if (rc == ERROR_FILE_NOT_FOUND) return {};
    if (rc != ERROR_SUCCESS) return "cannot open " + shown + ": Windows error " + std::to_string(rc);
    const KeyKind kind = kind_of(key, &rc);
    std::string problem;
    if (kind == KeyKind::unknown)
        problem = "cannot tell whether " + shown + " is volatile: Windows error " + std::to_string(rc);
    if (kind == KeyKind::stable) {
        // Listed first and looked at afterwards: deleting while listing would move the indexes.
        std::vector<std::wstring> subkeys;
        for (DWORD i = 0; problem.empty(); ++i) {
            wchar_t subkey[256] = {};  // a key's name has at most 255 characters
            DWORD length = 256;
            rc = RegEnumKeyExW(key, i, subkey, &length, nullptr, nullptr, nullptr, nullptr);
            if (rc == ERROR_NO_MORE_ITEMS) break;
            if (rc == ERROR_SUCCESS) subkeys.emplace_back(subkey, length);
            else problem = "cannot list the subkeys of " + shown + ": Windows error " + std::to_string(rc);
        }
        for (const std::wstring& subkey : subkeys) {
            std::string e = drop_volatile_keys(key, subkey, shown + "\\" + narrow(subkey));
            if (problem.empty()) problem.swap(e);
        }
    }
    RegCloseKey(key);
    if (kind == KeyKind::is_volatile && (rc = RegDeleteTreeW(parent, name.c_str())) != ERROR_SUCCESS)
        problem = "cannot delete the volatile key " + shown + ": Windows error " + std::to_string(rc);
    return problem;
}

// The debug switch and the provider's values a command line chose, written to Wine's registry:
// for this run only (through g_run_values), or to stay (`machine set`).
std::string set_chosen_values(const MachineChoices& choices, bool for_this_run) {
    const auto set = [for_this_run](const wchar_t* path, const std::wstring& name, DWORD value) {
        return for_this_run ? g_run_values.set(path, name, value) : set_dword(path, name, value);
    };
    if (auto d = choices.settings.find("debug"); d != choices.settings.end())
        if (std::string e = set(debug_key, L"Debug", d->second == "1" ? 1u : 0u); !e.empty()) return e;
    for (const auto& [name, v] : choices.values)
        if (std::string e = set(provider_key, wide(name), v); !e.empty()) return e;
    return {};
}

}  // namespace

std::string install_run_machine(const RunMachine& run) {
    // The report after a story reads the machine as the story left it: the token and the driver
    // of the run's last load, through the module.
    std::string carried = run.token_as_left ? module_carried_state() : std::string();
    leave_run_machine();
    g_machine_reported = run.token_as_left;
    if (std::string e = begin_run(run); !e.empty()) {
        dvx::sim::lsa::wipe(carried);
        return e;
    }
    if (std::string e = set_chosen_values(run.choices, true); !e.empty()) {
        dvx::sim::lsa::wipe(carried);
        return e;
    }
    std::string control;
    control.reserve(carried.size() + 1024);  // grown in place: no copy given up holds a password
    for (const char* key : simulator_keys)
        if (auto it = run_settings().find(key); it != run_settings().end())
            control.append(key).append("=").append(it->second).append("\n");
    control += carried;
    set_module_machine(control);
    dvx::sim::lsa::wipe(control);
    dvx::sim::lsa::wipe(carried);
    apply_token_options(run.token_steps, &run_state().settings);
    return install_fingerprint_framework(run.finger);
}

std::string keep_run_changes() {
    // As on the host, a Dorvanix password the module changed in the driver stays for the next
    // run; the rest of the driver's state and the token last for the run.
    std::string password = module_driver_password();
    std::string e = keep_changed_password(password);
    dvx::sim::lsa::wipe(password);
    return e;
}

std::string finish_run_machine() {
    // The run's registry values go back as they were.
    std::string e = keep_run_changes();
    if (std::string back = g_run_values.put_back(); e.empty()) e = back;
    return e;
}

void leave_run_machine() {
    if (std::string e = g_run_values.put_back(); !e.empty()) std::fprintf(stderr, "cpsim: %s\n", e.c_str());
    end_run();
    set_module_machine({});
}

std::string store_machine_choices(const std::string& folder, const MachineChoices& choices) {
    Settings stored;
    if (std::string e = read_settings(folder, &stored); !e.empty()) return e;
    for (const auto& [k, v] : choices.settings)
        if (k != "debug") stored[k] = v;
    stored.erase("clock_ms");
    std::string e = set_chosen_values(choices, false);
    if (e.empty()) e = write_settings(folder, stored);
    if (auto p = stored.find("password"); p != stored.end()) dvx::sim::lsa::wipe(p->second);
    return e;
}

std::string log_file_on_host() { return "C:\\RirudEzu.txt"; }

namespace {

bool key_exists(const wchar_t* path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// Whether the key or one below it holds a value (true when that cannot be read).
bool holds_values(HKEY parent, const std::wstring& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(parent, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return true;
    DWORD subkeys = 0, values = 0;
    bool holds = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                                  nullptr, nullptr, nullptr) != ERROR_SUCCESS ||
                 values > 0;
    for (DWORD i = 0; !holds && i < subkeys; ++i) {
        wchar_t name[256] = {};  // a key's name has at most 255 characters
        DWORD length = 256;
        holds = RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS ||
                holds_values(key, std::wstring(name, length));
    }
    RegCloseKey(key);
    return holds;
}

std::vector<std::wstring> subkeys_of(const wchar_t* path) {
    std::vector<std::wstring> names;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return names;
    for (DWORD i = 0;; ++i) {
        wchar_t name[256] = {};
        DWORD length = 256;
        if (RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        names.emplace_back(name, length);
    }
    RegCloseKey(key);
    return names;
}

// Where a load of the module makes keys when they are not there: its attach makes the volatile
// AfterReboot key (on the first load since a restart) with the keys above it, and the product's
// reading of the single sign-on store the key of the pre-boot user's store.
constexpr const wchar_t* after_reboot_name = L"AfterReboot";

// The report's product lives in the test-only module: it is loaded with the run's machine (the
// token as the last load left it), f is handed the loaded module, and it is unloaded again (the
// token it leaves goes on to the next load). The host's report reads a copy of the machine, so
// that its copy of the product leaves nothing behind; here the module's own traces of the load
// are put back: the keys it made (a logon screen after the report still sees the first load
// since a restart), the last provider its detach named, and the lines it logged. "" or why the
// module could not be loaded.
template <class F>
std::string with_report_module(F f) {
    const bool had_brenhold = key_exists(debug_key), had_provider = key_exists(provider_key);
    const std::vector<std::wstring> provider_subkeys = subkeys_of(provider_key);
    RunValues traces;
    traces.save(logon_ui_key, logon_ui_value);
    const std::filesystem::path log(log_file_on_host());
    std::error_code ec;
    const bool log_existed = std::filesystem::exists(log, ec);
    const std::uintmax_t log_size = log_existed ? std::filesystem::file_size(log, ec) : 0;

    LoadedModule module;
    std::string error;
    print_dialogs(false);
    if (!load_module(module_path(), &module, &error)) {
        print_dialogs(true);
        return error;
    }
    f(static_cast<HMODULE>(module.library));
    unload_module(&module);
    print_dialogs(true);

    // A key the load made goes again with what it made below it, unless something below holds
    // a value now (an account the report stored); the volatile AfterReboot key always.
    const std::wstring provider = provider_key;
    for (const std::wstring& subkey : subkeys_of(provider_key))
        if (std::find(provider_subkeys.begin(), provider_subkeys.end(), subkey) == provider_subkeys.end() &&
            (subkey == after_reboot_name || !holds_values(HKEY_LOCAL_MACHINE, provider + L"\\" + subkey)))
            RegDeleteTreeW(HKEY_LOCAL_MACHINE, (provider + L"\\" + subkey).c_str());
    if (!had_provider && key_exists(provider_key) && !holds_values(HKEY_LOCAL_MACHINE, provider))
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, provider_key);
    if (!had_brenhold && key_exists(debug_key) && !holds_values(HKEY_LOCAL_MACHINE, debug_key))
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, debug_key);
    if (std::string e = traces.put_back(); !e.empty()) std::fprintf(stderr, "cpsim: %s\n", e.c_str());
    if (!log_existed) std::filesystem::remove(log, ec);
    else if (std::filesystem::file_size(log, ec) > log_size) std::filesystem::resize_file(log, log_size, ec);
    return {};
}

template <class Entry>
Entry module_entry(HMODULE module, const char* name) {
    return reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

void print_policies_and_accounts(std::FILE* out, const std::string& accounts_place) {
    if (!g_machine_reported) {
        std::fprintf(out, "Policies and remembered accounts: cpsim status reads them (not before the steps in this build).\n");
        return;
    }
    std::string text, why;
    const std::string e = with_report_module([&](HMODULE module) {
        namespace port = dvx::sim::win32port;
        const auto policies = module_entry<port::PoliciesFunction>(module, port::policies_export);
        if (!policies) {
            why = std::string("the module has no ") + port::policies_export;
            return;
        }
        std::vector<char> buffer(4096);
        std::uint32_t n = policies(accounts_place.c_str(), buffer.data(), static_cast<std::uint32_t>(buffer.size()));
        if (n > buffer.size()) {
            buffer.resize(n);
            n = policies(accounts_place.c_str(), buffer.data(), n);
        }
        if (n == 0 || n > buffer.size()) why = "the module could not read them";
        else text = buffer.data();
    });
    if (!e.empty()) why = e;
    if (why.empty()) std::fputs(text.c_str(), out);
    else std::fprintf(out, "Policies and remembered accounts: not read (%s).\n", why.c_str());
}

bool remember_account(const std::string& name, const std::string& password, std::string* error) {
    g_machine_reported = true;
    bool ok = false;
    const std::string e = with_report_module([&](HMODULE module) {
        namespace port = dvx::sim::win32port;
        const auto remember = module_entry<port::RememberFunction>(module, port::remember_export);
        if (!remember) {
            *error = std::string("the module has no ") + port::remember_export + " to store the account with";
            return;
        }
        char why[512] = {};
        ok = remember(name.c_str(), password.c_str(), why, sizeof why) == 0;
        if (!ok) *error = why[0] ? why : "the module refused the account";
    });
    if (!e.empty()) *error = e;
    return ok && e.empty();
}

bool dorvanix_password_is(const std::string& password) {
    if (card_edition(run_settings())) return module_card_password_is(password);
    std::string held = module_driver_password();
    const bool same = !held.empty() && held == password;
    dvx::sim::lsa::wipe(held);
    return same;
}

void print_machine(std::FILE* out, const std::string& shown_folder) {
    g_machine_reported = true;
    Settings& s = run_state().settings;
    const auto stored_mark = setting_mark;
    std::fprintf(out, "Machine folder:    %s\n", shown_folder.c_str());
    std::fprintf(out, "System language:   0x%04X (Wine's)\n", static_cast<unsigned>(GetUserDefaultUILanguage()));
    std::fprintf(out, "Security driver:   %s%s\n", s["driver"].c_str(), stored_mark("driver"));
    std::fprintf(out, "Edition:           %s%s\n", s["edition"].c_str(), stored_mark("edition"));
    std::fprintf(out, "Pre-boot user:     %s%s\n", s["user"].c_str(), stored_mark("user"));
    std::fprintf(out, "Dorvanix password: %s\n", password_place(s).c_str());
    if (s.count("oem")) std::fprintf(out, "OEM variant byte:  %s\n", s["oem"].c_str());
    if (s.count("strategy")) std::fprintf(out, "Logon strategy:    %s\n", s["strategy"].c_str());
    if (s.count("policy_word")) std::fprintf(out, "Policy word:       %s\n", s["policy_word"].c_str());
    if (s.count("auth_mode")) std::fprintf(out, "Authentication:    %s\n", s["auth_mode"].c_str());
    std::fprintf(out, "Enrolled fingers:  %s%s\n", s["fingers"].c_str(), stored_mark("fingers"));
    // As the module reads it: a Debug value that is not there is off.
    DWORD debug = 0, size = sizeof debug;
    const bool on = RegGetValueW(HKEY_LOCAL_MACHINE, debug_key, L"Debug", RRF_RT_REG_DWORD, nullptr, &debug, &size) ==
                        ERROR_SUCCESS && debug != 0;
    std::fprintf(out, "Debug lines:       %s\n", on ? "on" : "off");
}

std::string accounts_file() { return run_state().folder + "/accounts.txt"; }

std::string computer_name() {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD n = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(name, &n)) return {};
    return narrow(std::wstring(name, n));
}

bool advance_clock(std::uint64_t) { return false; }

// Wine's machine does not restart under a running program; what a restart does to what the module
// leaves behind is stood in for: the module is unloaded already (the logon screen closed before
// this), and the volatile keys of the trees it writes are deleted. The token (the card and the
// driver's single sign-on area), which cpsim hands from one load of the module to the next, goes
// on as it is, as the host's reboot leaves its simulators. Wine's session and clock go on.
bool reboot_machine() {
    std::string problem;
    for (const wchar_t* tree : module_trees) {
        std::string e = drop_volatile_keys(HKEY_LOCAL_MACHINE, tree, "HKLM\\" + narrow(tree));
        if (problem.empty()) problem.swap(e);
    }
    if (!problem.empty()) std::fprintf(stderr, "cpsim: %s\n", problem.c_str());
    return problem.empty();
}

// Windows keeps the session itself; cpsim.exe has none to set.
void set_session_user(const std::u16string&, const std::u16string&) {}

std::string machine_session_user() {
    wchar_t name[257] = {};  // a user name has at most 256 characters
    DWORD n = 257;
    if (!GetUserNameW(name, &n) || n == 0) return {};
    return narrow(std::wstring(name, n - 1));
}

namespace {

// What the demo will change outside its folder, to be put back after a demo on a temporary
// folder: LogonUI's last provider, which the module writes as it unloads.
RunValues g_demo_traces;

}  // namespace

// The module's own tree holds what a person or an administrator left there (remembered
// accounts, a stored credential, the default user, settings): the demo never wipes it, it asks
// for it to be cleared. LogonUI's key is Windows' own and holds no one's data: its value is noted.
std::string claim_fresh_machine() {
    HKEY key = nullptr;
    const LONG rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, debug_key, 0, KEY_READ, &key);
    if (rc == ERROR_SUCCESS) RegCloseKey(key);
    if (rc != ERROR_FILE_NOT_FOUND)
        return "Wine's registry holds the module's keys (HKLM\\" + narrow(debug_key) +
               ": remembered accounts and settings of an earlier run); clear them first with "
               "reg delete HKLM\\" + narrow(debug_key) + " /f";
    g_demo_traces.saved.clear();
    g_demo_traces.save(logon_ui_key, logon_ui_value);
    return {};
}

void release_fresh_machine(bool forget) {
    if (!forget) {
        g_demo_traces.saved.clear();  // kept as the demo left it, with its folder
        return;
    }
    // The module's tree was not there before the demo: all of it is the demo's.
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, debug_key);
    if (std::string e = g_demo_traces.put_back(); !e.empty()) std::fprintf(stderr, "cpsim: %s\n", e.c_str());
}

}  // namespace cpsim
