// The dry run on Windows: the provider is created through its COM registration, as the logon
// user interface creates it, in a second dvxcheck process (`--dry-run-child`), so that a
// provider that crashes or hangs ends that process, not this one; every wait is bounded.
//
// Loading and unloading the module changes registry values on its own (its entry point
// creates Software\Brenhold\Credential Provider and the volatile AfterReboot key, deletes the
// saved usage scenario, moves legacy values, and at unload names itself LastLoggedOnProvider;
// SetUsageScenario saves the scenario under AfterReboot; the logon tile records the default
// user). HKLM\Software\Brenhold and that one LogonUI value are read before the run and put
// back after it, so that the next real logon still sees its first load after the restart and
// the provider Windows selected last. The module's log gets its lines appended; that stays.
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "dryrun_module_type.h"
#include "dryrun_port.h"
#include "dryrun_probe.h"
#include "dryrun_provider.h"

extern "C" __declspec(dllimport) BOOL WINAPI ConvertSidToStringSidA(PSID sid, LPSTR* text);

namespace dvxcheck::dryrun {

namespace {

constexpr const char* key_brenhold = "Software\\Brenhold";
constexpr const char* key_provider = "Software\\Brenhold\\Credential Provider";
constexpr const char* key_after_reboot = "Software\\Brenhold\\Credential Provider\\AfterReboot";
constexpr const char* key_dorvanix = "Software\\Brenhold\\Dorvanix";
constexpr const char* key_logon_ui = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Authentication\\LogonUI";
constexpr const char* key_providers = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Authentication\\Credential Providers\\";
constexpr const char* clsid_text = "{5B1E7C42-3A9D-4F60-8E21-C7D40A9B6F13}";

bool read_value(HKEY root, const char* key, const char* name, DWORD& type, std::vector<BYTE>& data) {
    HKEY k = nullptr;
    if (RegOpenKeyExA(root, key, 0, KEY_QUERY_VALUE, &k) != ERROR_SUCCESS) return false;
    DWORD size = 0;
    LONG rc = RegQueryValueExA(k, name, nullptr, &type, nullptr, &size);
    if (rc == ERROR_SUCCESS) {
        data.assign(size + 2, 0);
        rc = RegQueryValueExA(k, name, nullptr, &type, data.data(), &size);
        data.resize(rc == ERROR_SUCCESS ? size : 0);
    }
    RegCloseKey(k);
    return rc == ERROR_SUCCESS;
}

std::string read_text(HKEY root, const char* key, const char* name) {
    DWORD type = 0;
    std::vector<BYTE> data;
    if (!read_value(root, key, name, type, data) || (type != REG_SZ && type != REG_EXPAND_SZ)) return {};
    std::string s(data.begin(), data.end());
    while (!s.empty() && s.back() == '\0') s.pop_back();
    if (type == REG_EXPAND_SZ || s.find('%') != std::string::npos) {
        char expanded[MAX_PATH * 2] = {};
        const DWORD n = ExpandEnvironmentStringsA(s.c_str(), expanded, sizeof expanded);
        if (n > 0 && n <= sizeof expanded) s = expanded;
    }
    return s;
}

bool key_exists(HKEY root, const char* key) {
    HKEY k = nullptr;
    if (RegOpenKeyExA(root, key, 0, KEY_QUERY_VALUE, &k) != ERROR_SUCCESS) return false;
    RegCloseKey(k);
    return true;
}

// The registry the module may change, as it was before the run: the whole of
// HKLM\Software\Brenhold (the module's own keys: the saved scenario, the default user and the
// legacy values it moves at its first load) and LogonUI's LastLoggedOnProvider.
struct Value {
    DWORD type = 0;
    std::vector<BYTE> data;
    bool operator==(const Value& o) const { return type == o.type && data == o.data; }
};
using Tree = std::map<std::string, std::map<std::string, Value>>;  // key path -> its values

void read_tree(HKEY root, const std::string& path, Tree& tree) {
    HKEY k = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return;
    auto& values = tree[path];
    for (DWORD i = 0;; ++i) {
        char name[16384];
        DWORD name_size = sizeof name, type = 0, size = 0;
        if (RegEnumValueA(k, i, name, &name_size, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) break;
        Value v;
        v.type = type;
        v.data.assign(size, 0);
        name_size = sizeof name;
        if (RegEnumValueA(k, i, name, &name_size, nullptr, &type, v.data.data(), &size) != ERROR_SUCCESS) break;
        v.data.resize(size);
        values[std::string(name, name_size)] = std::move(v);
    }
    std::vector<std::string> subkeys;
    for (DWORD i = 0;; ++i) {
        char name[256];
        DWORD name_size = sizeof name;
        if (RegEnumKeyExA(k, i, name, &name_size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        subkeys.emplace_back(name, name_size);
    }
    RegCloseKey(k);
    for (const std::string& sub : subkeys) read_tree(root, path + "\\" + sub, tree);
}

struct SavedRegistry {
    Tree brenhold;
    bool logon_ui_key = false;
    bool last_provider = false;
    Value last_provider_value;
};

bool read_one(const char* key, const char* name, Value& v) {
    HKEY k = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_QUERY_VALUE, &k) != ERROR_SUCCESS) return false;
    DWORD size = 0;
    LONG rc = RegQueryValueExA(k, name, nullptr, &v.type, nullptr, &size);
    if (rc == ERROR_SUCCESS) {
        v.data.assign(size, 0);
        rc = RegQueryValueExA(k, name, nullptr, &v.type, v.data.data(), &size);
        v.data.resize(size);
    }
    RegCloseKey(k);
    return rc == ERROR_SUCCESS;
}

SavedRegistry save_registry() {
    SavedRegistry s;
    read_tree(HKEY_LOCAL_MACHINE, key_brenhold, s.brenhold);
    s.logon_ui_key = key_exists(HKEY_LOCAL_MACHINE, key_logon_ui);
    s.last_provider = read_one(key_logon_ui, "LastLoggedOnProvider", s.last_provider_value);
    return s;
}

bool set_value(const std::string& key, const std::string& name, const Value& v) {
    HKEY k = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k, nullptr) != ERROR_SUCCESS)
        return false;
    const LONG rc = RegSetValueExA(k, name.c_str(), 0, v.type, v.data.data(), static_cast<DWORD>(v.data.size()));
    RegCloseKey(k);
    return rc == ERROR_SUCCESS;
}

bool delete_value(const std::string& key, const std::string& name) {
    HKEY k = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_SET_VALUE, &k) != ERROR_SUCCESS) return false;
    const LONG rc = RegDeleteValueA(k, name.c_str());
    RegCloseKey(k);
    return rc == ERROR_SUCCESS;
}

// Puts back what differs, naming each key and value it had to put back.
std::vector<std::string> restore_registry(const SavedRegistry& s) {
    std::vector<std::string> restored;
    Tree now;
    read_tree(HKEY_LOCAL_MACHINE, key_brenhold, now);
    for (const auto& [key, values] : s.brenhold) {
        const auto found = now.find(key);
        for (const auto& [name, value] : values) {
            const bool same = found != now.end() && found->second.count(name) && found->second.at(name) == value;
            if (!same && set_value(key, name, value)) restored.push_back("HKLM\\" + key + "\\" + name);
        }
        if (found == now.end()) continue;
        for (const auto& [name, value] : found->second)
            if (!values.count(name) && delete_value(key, name)) restored.push_back("HKLM\\" + key + "\\" + name + " (new)");
    }
    // Keys the module made, deepest first (a key's subkeys sort after it).
    for (auto it = now.rbegin(); it != now.rend(); ++it) {
        if (s.brenhold.count(it->first)) continue;
        for (const auto& [name, value] : it->second) delete_value(it->first, name);
        if (RegDeleteKeyA(HKEY_LOCAL_MACHINE, it->first.c_str()) == ERROR_SUCCESS)
            restored.push_back("HKLM\\" + it->first + " (new)");
    }
    Value last;
    const bool has_last = read_one(key_logon_ui, "LastLoggedOnProvider", last);
    if (s.last_provider && !(has_last && last == s.last_provider_value)) {
        if (set_value(key_logon_ui, "LastLoggedOnProvider", s.last_provider_value))
            restored.push_back(std::string("HKLM\\") + key_logon_ui + "\\LastLoggedOnProvider");
    } else if (!s.last_provider && has_last && delete_value(key_logon_ui, "LastLoggedOnProvider")) {
        restored.push_back(std::string("HKLM\\") + key_logon_ui + "\\LastLoggedOnProvider (new)");
    }
    if (!s.logon_ui_key && key_exists(HKEY_LOCAL_MACHINE, key_logon_ui) &&
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, key_logon_ui) == ERROR_SUCCESS)
        restored.push_back(std::string("HKLM\\") + key_logon_ui + " (new)");
    return restored;
}

// The module's log file, worked out as the module does: Log_Path of the Dorvanix key, else of
// the Brenhold key, environment variables expanded; else c:\.
std::string log_path() {
    std::string dir = read_text(HKEY_LOCAL_MACHINE, key_dorvanix, "Log_Path");
    if (dir.empty()) dir = read_text(HKEY_LOCAL_MACHINE, key_brenhold, "Log_Path");
    if (dir.empty()) dir = "c:\\";
    return dir + (dir.back() == '\\' ? "" : "\\") + "RirudEzu.txt";
}

std::uint64_t file_size(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA a;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &a)) return 0;
    return (static_cast<std::uint64_t>(a.nFileSizeHigh) << 32) | a.nFileSizeLow;
}

// Reads the log from `from` on, sharing it with its writers (who may hold it open).
std::string read_from(const std::string& path, std::uint64_t from) {
    std::string out;
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return out;
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(from);
    if (SetFilePointerEx(h, at, nullptr, FILE_BEGIN)) {
        char buf[65536];
        DWORD n = 0;
        while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0 && out.size() < (64u << 20)) out.append(buf, n);
    }
    CloseHandle(h);
    return out;
}

// Whether the module could append to its log: an open for appending, closed at once, nothing
// written. A writer holding the file makes the open wait, as the module would, a bounded time.
LogState log_state(const std::string& path) {
    if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) return LogState::missing;
    for (int attempt = 0; attempt < 50; ++attempt) {
        HANDLE h = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            CloseHandle(h);
            return LogState::writable;
        }
        if (GetLastError() != ERROR_SHARING_VIOLATION) break;
        Sleep(100);
    }
    return LogState::not_writable;
}

// The log file's access list (its DACL), entry by entry, with each entry's SID as text.
LogAccess read_log_access(const std::string& path) {
    LogAccess access;
    DWORD size = 0;
    GetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &size);
    std::vector<BYTE> sd(size);
    if (size == 0 || !GetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION, sd.data(), size, &size)) {
        access.why_not = "the access list of " + path + " cannot be read (error " + std::to_string(GetLastError()) + ")";
        return access;
    }
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    if (!GetSecurityDescriptorDacl(sd.data(), &present, &dacl, &defaulted)) {
        access.why_not = "the security descriptor of " + path + " holds no readable access list";
        return access;
    }
    access.read = true;
    access.open_to_all = !present || !dacl;
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(dacl, i, &ace)) break;
        const auto* header = static_cast<const ACE_HEADER*>(ace);
        // Allowed and denied entries share one layout: header, mask, then the SID.
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE && header->AceType != ACCESS_DENIED_ACE_TYPE) continue;
        const auto* entry = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        if (header->AceFlags & INHERIT_ONLY_ACE) continue;
        char* sid = nullptr;
        if (!ConvertSidToStringSidA(const_cast<DWORD*>(&entry->SidStart), &sid)) continue;
        access.entries.push_back(AccessEntry{header->AceType == ACCESS_ALLOWED_ACE_TYPE, entry->Mask, sid});
        LocalFree(sid);
    }
    return access;
}

// The registry is read as this 32-bit process sees it: on 32-bit Windows, the only Windows the
// package installs on, that is the one view the logon user interface reads too. On 64-bit
// Windows (this process under WOW64) the logon user interface is a 64-bit process that cannot
// load the 32-bit module, and the dry run says so without reading on.
bool under_wow64() {
    BOOL wow64 = FALSE;
    return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

std::string class_key(const char* below) { return std::string(below) + clsid_text + "\\InprocServer32"; }

// A bare file name is found along the DLL search path, as COM would.
std::string find_module(const std::string& path) {
    if (path.find('\\') != std::string::npos || path.find('/') != std::string::npos)
        return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES ? path : std::string();
    char found[MAX_PATH] = {};
    const DWORD n = SearchPathA(nullptr, path.c_str(), nullptr, MAX_PATH, found, nullptr);
    return n > 0 && n < MAX_PATH ? std::string(found) : std::string();
}

// The first bytes of the module file: a file on a disk only (never a pipe or a device), read
// with its writers allowed. Should the registration name a pipe, its server may not act as
// this (administrator's) process: the open asks for anonymous impersonation only.
bool read_head(const std::string& path, std::vector<std::uint8_t>& head) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | SECURITY_SQOS_PRESENT | SECURITY_ANONYMOUS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool ok = GetFileType(h) == FILE_TYPE_DISK;
    head.assign(module_head_size, 0);
    DWORD total = 0;
    while (ok && total < head.size()) {
        DWORD n = 0;
        if (!ReadFile(h, head.data() + total, static_cast<DWORD>(head.size() - total), &n, nullptr)) ok = false;
        if (n == 0) break;
        total += n;
    }
    CloseHandle(h);
    head.resize(ok ? total : 0);
    return ok;
}

// The class's registration in the machine's classes, as the logon user interface (running as
// the system) finds it; this user's own registration is only named.
void read_registration(Facts& f, std::string& module_file) {
    const std::string machine = class_key("Software\\Classes\\CLSID\\");
    f.module_path = read_text(HKEY_LOCAL_MACHINE, machine.c_str(), nullptr);
    f.threading_model = read_text(HKEY_LOCAL_MACHINE, machine.c_str(), "ThreadingModel");
    f.user_module_path = read_text(HKEY_CURRENT_USER, class_key("Software\\Classes\\CLSID\\").c_str(), nullptr);
    if (f.module_path.empty()) {
        f.registration = Registration::not_registered;
        return;
    }
    module_file = find_module(f.module_path);
    f.registration = module_file.empty() ? Registration::file_missing : Registration::registered;
    std::vector<std::uint8_t> head;
    if (!module_file.empty() && read_head(module_file, head)) f.module_type = pe_module_type(head, pe_machine_i386);
}

void read_listing(Listing& l) {
    const std::string key = std::string(key_providers) + clsid_text;
    l.listed = key_exists(HKEY_LOCAL_MACHINE, key.c_str());
    DWORD type = 0;
    std::vector<BYTE> data;
    if (l.listed && read_value(HKEY_LOCAL_MACHINE, key.c_str(), "Disabled", type, data)) {
        l.disabled_set = true;
        l.disabled_type = type;
        if (type == REG_DWORD && data.size() == 4)
            l.disabled = data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<std::uint32_t>(data[3]) << 24);
    }
    for (const char* policy : exclusion_policy_keys)
        if (read_value(HKEY_LOCAL_MACHINE, policy, "ExcludedCredentialProviders", type, data))
            l.exclusions.push_back(Exclusion{policy, read_text(HKEY_LOCAL_MACHINE, policy, "ExcludedCredentialProviders")});
}

// Reads what the loading process has written so far, without blocking.
void drain(HANDLE pipe, std::string& out) {
    DWORD available = 0;
    while (PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
        char buf[4096];
        DWORD n = 0;
        if (!ReadFile(pipe, buf, available < sizeof buf ? available : sizeof buf, &n, nullptr) || n == 0) return;
        out.append(buf, n);
    }
}

// module: the file the loading process loads itself; empty: CoCreateInstance.
void run_child(Facts& f, const std::string& module) {
    char self[MAX_PATH] = {};
    if (!GetModuleFileNameA(nullptr, self, MAX_PATH)) return;
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &sa, 1 << 16)) return;
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    std::string command = std::string("\"") + self + "\" --dry-run-child \"" + f.log_path + "\"";
    if (!module.empty()) command += " \"" + module + "\"";
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = write_end;
    si.hStdError = write_end;
    PROCESS_INFORMATION pi = {};
    std::vector<char> line(command.begin(), command.end());
    line.push_back('\0');
    const BOOL started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    CloseHandle(write_end);
    if (!started) {
        CloseHandle(read_end);
        return;
    }
    f.child_process = pi.dwProcessId;
    std::string report;
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(f.timeout_seconds) * 1000u;
    DWORD waited = WAIT_TIMEOUT;
    while (waited == WAIT_TIMEOUT && GetTickCount64() < deadline) {
        waited = WaitForSingleObject(pi.hProcess, 50);
        drain(read_end, report);
    }
    if (waited != WAIT_OBJECT_0) {
        TerminateProcess(pi.hProcess, 1);
        WaitForSingleObject(pi.hProcess, 5000);
        f.child = ChildEnd::timed_out;
    }
    drain(read_end, report);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    f.child_code = code;
    if (f.child != ChildEnd::timed_out) f.child = code >= 0xC0000000u ? ChildEnd::crashed : ChildEnd::finished;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    CloseHandle(read_end);
    read_child_report(report, f);
}

LONG WINAPI end_on_crash(EXCEPTION_POINTERS* e) {
    // The exception's code becomes the process's exit code: the parent reports it.
    TerminateProcess(GetCurrentProcess(), e && e->ExceptionRecord ? e->ExceptionRecord->ExceptionCode : 1);
    return EXCEPTION_EXECUTE_HANDLER;
}

void emit(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

}  // namespace

bool available() { return true; }

std::string module_log_path(const std::string&) { return log_path(); }

Facts gather(unsigned timeout_seconds, const std::string&, std::string*) {
    Facts f;
    f.timeout_seconds = timeout_seconds;
    f.logon_screen_64bit = under_wow64();
    if (f.logon_screen_64bit) return f;
    std::string module_file;
    read_registration(f, module_file);
    read_listing(f.listing);
    if (!logon_screen_creates(f)) return f;
    // CoCreateInstance would find this user's own registration first: the loading process then
    // loads the machine's module itself, as COM loads an in-process server.
    const bool shadowed = !f.user_module_path.empty() && _stricmp(f.user_module_path.c_str(), f.module_path.c_str()) != 0;
    if (shadowed) f.creation = "LoadLibrary, DllGetClassObject and CreateInstance";
    f.log_path = log_path();
    f.log_start = file_size(f.log_path);
    const SavedRegistry saved = save_registry();
    run_child(f, shadowed ? module_file : std::string());
    f.restored = restore_registry(saved);
    f.appended = read_from(f.log_path, f.log_start);
    if (f.child != ChildEnd::not_started) f.log_state = log_state(f.log_path);
    if (f.log_state != LogState::missing) f.log_access = read_log_access(f.log_path);
    return f;
}

namespace {

// Creates the provider from `module` as COM creates an in-process server: the module loaded,
// its class object asked for the class factory, CreateInstance. The caller frees the library.
HRESULT create_from(const std::string& module, void** provider, IClassFactory** factory, HMODULE& library) {
    emit("step LoadLibrary");
    library = LoadLibraryExA(module.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!library) return HRESULT_FROM_WIN32(GetLastError());
    using GetClassObject = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);
    const auto get = reinterpret_cast<GetClassObject>(reinterpret_cast<void*>(GetProcAddress(library, "DllGetClassObject")));
    if (!get) return HRESULT_FROM_WIN32(GetLastError());
    emit("step DllGetClassObject");
    HRESULT hr = get(*static_cast<const CLSID*>(provider_class_id()), IID_IClassFactory, reinterpret_cast<void**>(factory));
    if (FAILED(hr) || !*factory) return FAILED(hr) ? hr : E_POINTER;
    emit("step CreateInstance");
    return (*factory)->CreateInstance(nullptr, *static_cast<const IID*>(provider_interface_id()), provider);
}

}  // namespace

int child_main(const std::string& path, const std::string& module) {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(end_on_crash);
    emit("step CoInitializeEx");
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
    void* provider = nullptr;
    IClassFactory* factory = nullptr;
    HMODULE library = nullptr;
    HRESULT hr = S_OK;
    if (module.empty()) {
        emit("step CoCreateInstance");
        hr = CoCreateInstance(*static_cast<const CLSID*>(provider_class_id()), nullptr, CLSCTX_INPROC_SERVER,
                              *static_cast<const IID*>(provider_interface_id()), &provider);
    } else {
        hr = create_from(module, &provider, &factory, library);
    }
    char line[64];
    std::snprintf(line, sizeof line, "created 0x%08lX", static_cast<unsigned long>(hr));
    emit(line);
    if (SUCCEEDED(hr) && provider) ask_scenarios(provider, [&] { return file_size(path); }, emit);
    if (factory) {
        emit("step IClassFactory::Release");
        factory->Release();
    }
    if (library) {
        emit("step FreeLibrary");
        FreeLibrary(library);
    }
    emit("step CoFreeUnusedLibraries");
    CoFreeUnusedLibraries();
    emit("step CoUninitialize");
    CoUninitialize();
    ask_driver_and_framework(emit);
    emit("done");
    return 0;
}

}  // namespace dvxcheck::dryrun
