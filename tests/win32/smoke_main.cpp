// Wine smoke test of dvxcp.dll: loads the module as Windows' logon user interface does and
// checks what a machine without the security driver must see: activation, the declined logon
// scenario with its field layout, the resources, the log file, the first-load-since-boot mark,
// the registry left at unload and the exported registry functions.
//
//   dvx_smoke.exe [path of dvxcp.dll]          (default: dvxcp.dll next to the program)
//   dvx_smoke.exe --second-load <dll path>    (the second process; no output, exit code 0 = fine)
#include <windows.h>
// After <windows.h>, on which it builds.
#include <objbase.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "smoke_com.h"
#include "smoke_exports.h"
#include "smoke_report.h"
#include "smoke_resources.h"

using dvx::smoke::check;

namespace {

constexpr const char* key_brenhold = "Software\\Brenhold";
constexpr const char* key_dorvanix = "Software\\Brenhold\\Dorvanix";
// The module creates this key on the first load since boot; check_volatile expects it to be
// volatile.
constexpr const char* key_after_reboot = "Software\\Brenhold\\Credential Provider\\AfterReboot";
constexpr const char* key_logon_ui = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Authentication\\LogonUI";
constexpr const char* log_path = "c:\\RirudEzu.txt";
// Compared with LastLoggedOnProvider, whose stored bytes include the terminating zero.
constexpr const char* provider_clsid = "{5B1E7C42-3A9D-4F60-8E21-C7D40A9B6F13}";

bool key_exists(const char* path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// A value's raw bytes; false when the key or value is missing.
bool read_value(const char* path, const char* name, std::string* data, DWORD* type = nullptr) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
    char buffer[512];
    DWORD size = sizeof(buffer), value_type = 0;
    const LONG rc = RegQueryValueExA(key, name, nullptr, &value_type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) return false;
    data->assign(buffer, size);
    if (type) *type = value_type;
    return true;
}

// A missing key or value is ignored.
void delete_value(const char* path, const char* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
    RegDeleteValueA(key, name);
    RegCloseKey(key);
}

std::string read_log() {
    // FILE_SHARE_WRITE lets the file be read while the module may still hold it open for writing.
    // A missing file gives an empty string, so every log check then fails.
    const HANDLE file =
        CreateFileA(log_path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    std::string text;
    char chunk[4096];
    DWORD n = 0;
    while (ReadFile(file, chunk, sizeof(chunk), &n, nullptr) && n) text.append(chunk, n);
    CloseHandle(file);
    return text;
}

// A whole log line with the given text after its time stamp and prefix.
bool log_has_line(const std::string& log, const std::string& text_after_prefix) {
    // Requiring "\r\n" right after the text makes it the end of a line; whatever comes before it,
    // such as the time stamp, is not checked.
    return log.find(text_after_prefix + "\r\n") != std::string::npos;
}

// For example, pid 42 gives "P:42  " with two trailing spaces.
std::string pid_prefix(DWORD pid) { return "P:" + std::to_string(pid) + "  "; }

// Wraps CoTaskMemFree in a plain function of the type ModuleEntries holds.
void free_task_memory(void* p) { CoTaskMemFree(p); }

// Puts the machine in the state of one just started: debug lines on, the log in c:\ and
// empty, no first-load mark, no provider remembered by the logon user interface.
void prepare_machine() {
    HKEY key = nullptr;
    const DWORD one = 1;
    LONG rc = RegCreateKeyExA(HKEY_LOCAL_MACHINE, key_brenhold, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (rc == ERROR_SUCCESS) {
        rc = RegSetValueExA(key, "Debug", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof(one));
        RegCloseKey(key);
    }
    check(rc == ERROR_SUCCESS, "HKLM\\%s Debug=1 set before the first load", key_brenhold);
    // Log_Path is removed from both keys so no earlier setting moves the log away from log_path.
    delete_value(key_dorvanix, "Log_Path");
    delete_value(key_brenhold, "Log_Path");
    delete_value(key_logon_ui, "LastLoggedOnProvider");
    DeleteFileA(log_path);
    if (key_exists(key_after_reboot)) RegDeleteKeyA(HKEY_LOCAL_MACHINE, key_after_reboot);  // a "reboot"
    // RegDeleteKeyA fails if the key still has subkeys; this check catches that case.
    check(!key_exists(key_after_reboot), "no AfterReboot key before the first load");
}

// A volatile key takes no stable subkey.
void check_volatile() {
    HKEY child = nullptr;
    const std::string child_path = std::string(key_after_reboot) + "\\Stable";
    // If the non-volatile child is created anyway, it is deleted again so AfterReboot can still be
    // removed on the next run. ERROR_CHILD_MUST_BE_VOLATILE is 1021.
    const LONG rc = RegCreateKeyExA(HKEY_LOCAL_MACHINE, child_path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                    KEY_ALL_ACCESS, nullptr, &child, nullptr);
    if (rc == ERROR_SUCCESS) {
        RegCloseKey(child);
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, child_path.c_str());
    }
    check(rc == ERROR_CHILD_MUST_BE_VOLATILE, "AfterReboot is volatile (stable subkey -> %ld, want 1021)", rc);
}

void check_first_load(const std::string& dll_path) {
    const DWORD pid = GetCurrentProcessId();
    if (check(key_exists(key_after_reboot), "first load created HKLM\\%s", key_after_reboot)) check_volatile();

    const std::string log = read_log();
    check(log_has_line(log, pid_prefix(pid) + "After reboot"), "log: \"After reboot\" from the first process (P:%lu)",
          static_cast<unsigned long>(pid));
    check(log.find(std::string(78, '*') + "\r\n") != std::string::npos, "log: header rule of 78 asterisks");
    check(log_has_line(log, "  Application Name     : Dorvanix Security Suite"), "log: header Application Name");
    // dll_path comes from GetModuleFileNameA, so the header must name the full path of the module
    // actually loaded.
    check(log_has_line(log, "  Application Full Name: " + dll_path), "log: header Application Full Name %s",
          dll_path.c_str());
    check(log_has_line(log, "  Version              : 1.0.0.1"), "log: header Version 1.0.0.1");
    check(log_has_line(log, "  ProcessId            : " + std::to_string(pid)), "log: header ProcessId %lu",
          static_cast<unsigned long>(pid));
}

// A second process loads the module while this one holds it and the Wine server keeps the
// volatile key: it is not the first load since boot.
void check_second_load(const std::string& self, const std::string& dll_path) {
    // Quoting the program path keeps the child's argc at 3, which is what selects second_load in
    // main.
    std::string command = "\"" + self + "\" --second-load \"" + dll_path + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!check(CreateProcessA(self.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                              &process) != FALSE,
               "second process started"))
        return;
    // After a 60-second timeout GetExitCodeProcess reports STILL_ACTIVE rather than 0, so the
    // check fails. code starts at 1 in case the query itself fails.
    WaitForSingleObject(process.hProcess, 60000);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    check(code == 0, "second process loaded and unloaded the module (exit code %lu)", static_cast<unsigned long>(code));

    const std::string log = read_log();
    check(log_has_line(log, pid_prefix(process.dwProcessId) + "NOT After reboot"),
          "log: \"NOT After reboot\" from the second process (P:%lu)", static_cast<unsigned long>(process.dwProcessId));
    std::string value;
    // The second process's unload writes this value. It is deleted next, so check_unload can prove
    // that this process's own unload writes it again.
    check(read_value(key_logon_ui, "LastLoggedOnProvider", &value) && value == std::string(provider_clsid) + '\0',
          "second process's unload set LastLoggedOnProvider");
    delete_value(key_logon_ui, "LastLoggedOnProvider");
}

void check_after_scenario() {
    const DWORD pid = GetCurrentProcessId();
    const std::string log = read_log();
    check(log_has_line(log, pid_prefix(pid) + "Provider::SetUsageScenario(cpus: 1)"),
          "log: \"Provider::SetUsageScenario(cpus: 1)\"");
    check(log_has_line(log, pid_prefix(pid) + "Security driver is unavailable."),
          "log: \"Security driver is unavailable.\"");
    std::string value;
    DWORD type = 0;
    // The REG_DWORD bytes are little-endian, so scenario 1 reads as 1, 0, 0, 0.
    check(read_value(key_after_reboot, "Usage Scenario", &value, &type) && type == REG_DWORD && value.size() == 4 &&
              value[0] == 1 && value[1] == 0 && value[2] == 0 && value[3] == 0,
          "AfterReboot holds Usage Scenario = 1 while the module is loaded");
}

// Runs after FreeLibrary: unloading must write LastLoggedOnProvider, remove Usage Scenario and log
// the detach line.
void check_unload() {
    std::string value;
    DWORD type = 0;
    const bool present = read_value(key_logon_ui, "LastLoggedOnProvider", &value, &type);
    check(present && type == REG_SZ && value == std::string(provider_clsid) + '\0',
          "after FreeLibrary LastLoggedOnProvider = \"%s\"", value.c_str());
    check(!read_value(key_after_reboot, "Usage Scenario", &value),
          "after FreeLibrary no Usage Scenario under AfterReboot");
    const std::string log = read_log();
    check(log_has_line(log, pid_prefix(GetCurrentProcessId()) + "Dll process detached."),
          "log: \"Dll process detached.\"");
}

// Exit codes: 10 means the load failed, 11 means DllCanUnloadNow is missing, 12 means it returned
// something other than S_OK while no object exists in this process, and 0 means success.
int second_load(const char* dll_path) {
    const HMODULE module = LoadLibraryA(dll_path);
    if (!module) return 10;
    const auto can_unload_now =
        reinterpret_cast<HRESULT(WINAPI*)()>(reinterpret_cast<void*>(GetProcAddress(module, "DllCanUnloadNow")));
    const int code = !can_unload_now ? 11 : can_unload_now() != S_OK ? 12 : 0;
    FreeLibrary(module);
    return code;
}

std::string module_path(HMODULE module) {
    // The zero-filled extra byte keeps the path terminated even when GetModuleFileNameA truncates
    // it; a null module gives the program's own path.
    char path[MAX_PATH + 1] = {};
    GetModuleFileNameA(module, path, MAX_PATH);
    return path;
}

}  // namespace

int main(int argc, char** argv) {
    // The second-load mode returns before anything is printed; only its exit code reaches the
    // parent.
    if (argc == 3 && std::strcmp(argv[1], "--second-load") == 0) return second_load(argv[2]);
    // Binary mode keeps "\n" from being turned into "\r\n" in the report.
    _setmode(_fileno(stdout), _O_BINARY);

    const std::string self = module_path(nullptr);
    // Without a backslash, find_last_of gives npos, npos + 1 is 0, and the default becomes plain
    // "dvxcp.dll".
    const std::string requested =
        argc > 1 ? std::string(argv[1]) : self.substr(0, self.find_last_of('\\') + 1) + "dvxcp.dll";

    // This must run before LoadLibrary, because the first load creates AfterReboot and writes the
    // log header.
    prepare_machine();
    const HMODULE module = LoadLibraryA(requested.c_str());
    // The error is saved before check prints anything that could change it.
    const DWORD load_error = module ? 0 : GetLastError();
    if (!check(module != nullptr, "LoadLibrary(%s)%s", requested.c_str(),
               load_error ? (" failed, error " + std::to_string(load_error)).c_str() : ""))
        return dvx::smoke::finish();
    const std::string dll_path = module_path(module);
    check_first_load(dll_path);
    dvx::smoke::run_resource_checks(module, dll_path.c_str());
    // The second process loads the module while this one still holds it loaded.
    check_second_load(self, dll_path);

    const dvx::smoke::ModuleEntries entries{reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")),
                                            reinterpret_cast<void*>(GetProcAddress(module, "DllCanUnloadNow")),
                                            free_task_memory};
    if (check(entries.dll_get_class_object && entries.dll_can_unload_now,
              "GetProcAddress(DllGetClassObject, DllCanUnloadNow)")) {
        dvx::smoke::run_com_checks(entries);
        // Reads the log lines and the AfterReboot value written by SetUsageScenario inside
        // run_com_checks.
        check_after_scenario();
    }
    dvx::smoke::run_registry_export_checks(module);

    check(FreeLibrary(module) != FALSE, "FreeLibrary");
    // Unload effects are checked only after FreeLibrary has returned.
    check_unload();
    return dvx::smoke::finish();
}
