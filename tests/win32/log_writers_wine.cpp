// The product's log on the real Windows API: two processes appending a thousand lines each at
// once leave every line whole, in order and once, each header block in one piece; the log file
// the module creates grants SYSTEM and Administrators only, and a log that exists already keeps
// its access list.
//
//   dvx_log_writers.exe              the test (starts two copies of itself as writers)
//   dvx_log_writers.exe writer       one writer: waits for the start event, writes its lines
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "diag/log.h"
#include "smoke_report.h"

// advapi32 functions the test needs beyond <windows.h>'s lean set.
extern "C" __declspec(dllimport) BOOL WINAPI ConvertStringSecurityDescriptorToSecurityDescriptorA(
    LPCSTR text, DWORD revision, PSECURITY_DESCRIPTOR* descriptor, PULONG size);
extern "C" __declspec(dllimport) BOOL WINAPI ConvertSidToStringSidA(PSID sid, LPSTR* text);

namespace {

using dvx::smoke::check;

constexpr unsigned lines_per_writer = 1000;
constexpr const char* start_event = "dvx-log-writers-start";
constexpr const char* default_log = "c:\\RirudEzu.txt";
constexpr const char* dorvanix_key = "Software\\Brenhold\\Dorvanix";

std::string writer_text(unsigned long pid, unsigned i) {
    std::string payload(1 + (pid * 37 + i * 101) % 1500, static_cast<char>('a' + (pid + i) % 26));
    return "writer " + std::to_string(pid) + " line " + std::to_string(i) + " " + payload;
}

int writer_main() {
    dvx::diag::log_set_module(reinterpret_cast<dvx::platform::Handle>(GetModuleHandleA(nullptr)));
    const HANDLE go = OpenEventA(SYNCHRONIZE, FALSE, start_event);
    if (!go || WaitForSingleObject(go, 60000) != WAIT_OBJECT_0) return 3;
    CloseHandle(go);
    const unsigned long pid = GetCurrentProcessId();
    unsigned written = 0;
    for (unsigned i = 0; i < lines_per_writer; ++i)
        if (dvx::diag::log_line("%s", writer_text(pid, i).c_str()) == 1) ++written;
    return written == lines_per_writer ? 0 : 1;
}

std::string read_file(const char* path) {
    std::string text;
    FILE* f = std::fopen(path, "rb");
    if (!f) return text;
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
    std::fclose(f);
    return text;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// The text of a line after its stamp ("MM/dd/yy HH:mm:ss", 17 characters) and one blank.
std::string after_stamp(const std::string& line) { return line.size() > 18 ? line.substr(18) : std::string(); }

void check_writers() {
    DeleteFileA(default_log);
    const HANDLE go = CreateEventA(nullptr, TRUE, FALSE, start_event);
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, sizeof self);
    std::vector<PROCESS_INFORMATION> writers;
    for (int w = 0; w < 2; ++w) {
        std::string command = std::string("\"") + self + "\" writer";
        STARTUPINFOA si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        if (CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
            writers.push_back(pi);
    }
    check(writers.size() == 2, "two writer processes started");
    SetEvent(go);
    std::map<unsigned long, unsigned> next;
    for (const auto& pi : writers) {
        WaitForSingleObject(pi.hProcess, 120000);
        DWORD code = 99;
        GetExitCodeProcess(pi.hProcess, &code);
        check(code == 0, "writer %lu wrote all its %u lines (exit code %lu)", pi.dwProcessId, lines_per_writer,
              code);
        next[pi.dwProcessId] = 0;
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    CloseHandle(go);

    const std::vector<std::string> lines = lines_of(read_file(default_log));
    const std::string stars(78, '*');
    unsigned bad = 0, headers = 0, header_lines = 0;
    for (std::size_t at = 0; at < lines.size(); ++at) {
        const std::string text = after_stamp(lines[at]);
        if (text.rfind(" P:", 0) == 0) {
            const unsigned long pid = std::strtoul(text.c_str() + 3, nullptr, 10);
            auto it = next.find(pid);
            if (it == next.end() || text != " P:" + std::to_string(pid) + "  " + writer_text(pid, it->second++)) {
                if (bad++ < 3) std::printf("  cut, mixed or out of order: line %u: %.60s\n", unsigned(at), lines[at].c_str());
            }
            continue;
        }
        ++header_lines;
        // A header block: blank, stars, name, full name, [version,] process, thread, stars, together.
        if (text.rfind(" ProcessId            : ", 0) == 0) {
            const bool whole = at >= 4 && at + 2 < lines.size() && after_stamp(lines[at + 2]) == " " + stars &&
                               after_stamp(lines[at + 1]).rfind(" ThreadId", 0) == 0 &&
                               (after_stamp(lines[at - 4]) == " " + stars || after_stamp(lines[at - 3]) == " " + stars);
            if (whole) ++headers;
        }
    }
    check(bad == 0, "every writer's line is whole and in its order (%u are not)", bad);
    bool all = true;
    for (const auto& [pid, n] : next) all = all && n == lines_per_writer;
    check(all && lines.size() == 2 * lines_per_writer + header_lines,
          "no line lost: %u lines, %u of them header lines", unsigned(lines.size()), header_lines);
    check(headers == 2, "each writer's header block stands together (%u whole blocks)", headers);
}

// The file's DACL as SDDL-like text: "P" when protected, then "(A;mask;sid)" per allowed ACE.
std::string dacl_text(const char* path) {
    DWORD size = 0;
    GetFileSecurityA(path, DACL_SECURITY_INFORMATION, nullptr, 0, &size);
    std::vector<unsigned char> sd(size ? size : 1);
    if (!size || !GetFileSecurityA(path, DACL_SECURITY_INFORMATION, sd.data(), size, &size))
        return "(no security descriptor: error " + std::to_string(GetLastError()) + ")";
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(sd.data(), &control, &revision);
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    GetSecurityDescriptorDacl(sd.data(), &present, &dacl, &defaulted);
    if (!present) return "(no DACL)";
    if (!dacl) return "(null DACL)";
    std::string out = (control & SE_DACL_PROTECTED) ? "P" : "";
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(dacl, i, &ace)) break;
        const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        char* sid = nullptr;
        ConvertSidToStringSidA(const_cast<DWORD*>(&allowed->SidStart), &sid);
        char mask[16];
        std::snprintf(mask, sizeof mask, "0x%lX", allowed->Mask);
        out += std::string("(") + (allowed->Header.AceType == ACCESS_ALLOWED_ACE_TYPE ? "A" : "?") + ";" + mask +
               ";" + (sid ? sid : "?") + ")";
        if (sid) LocalFree(sid);
    }
    return out;
}

// Whether an allowed ACE of the DACL text names Everyone, Users, Authenticated Users or
// INTERACTIVE.
bool opens_to_users(const std::string& dacl) {
    for (const char* sid : {";S-1-1-0)", ";S-1-5-32-545)", ";S-1-5-11)", ";S-1-5-4)"})
        if (dacl.find(sid) != std::string::npos) return true;
    return dacl.rfind("(", 0) != 0 && dacl.rfind("P(", 0) != 0;  // no DACL, a null DACL, none read
}

// Windows keeps the descriptor as given. Wine keeps it where the file system holds extended
// attributes; elsewhere it keeps only what Unix mode bits can say (owner, group, others), and
// reads back the owner and SYSTEM for what was asked, Everyone for a file open to others.
void check_new_log_access() {
    const std::string dacl = dacl_text(default_log);
    std::printf("  the new log's DACL as read back: %s\n", dacl.c_str());
    const char* plain = "c:\\dvxlog\\plain.txt";
    const HANDLE h = CreateFileA(plain, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    const std::string plain_dacl = dacl_text(plain);
    std::printf("  a file made without a descriptor, for comparison: %s\n", plain_dacl.c_str());
    const bool as_asked = dacl == "P(A;0x1F01FF;S-1-5-18)(A;0x1F01FF;S-1-5-32-544)";
    check(as_asked || (!opens_to_users(dacl) && opens_to_users(plain_dacl)),
          "the log the module created is closed to standard users (%s)",
          as_asked ? "SYSTEM and Administrators only, nothing inherited" : "as far as this file system keeps it");
}

bool set_log_path(const char* folder) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, dorvanix_key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr))
        return false;
    const LONG r = folder ? RegSetValueExA(key, "Log_Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder),
                                           static_cast<DWORD>(std::strlen(folder) + 1))
                          : RegDeleteValueA(key, "Log_Path");
    RegCloseKey(key);
    return r == ERROR_SUCCESS;
}

// A log an administrator made, open to Everyone: the module appends and leaves its DACL alone.
void check_existing_log_access() {
    CreateDirectoryA("c:\\logacl", nullptr);
    const char* log = "c:\\logacl\\RirudEzu.txt";
    DeleteFileA(log);
    PSECURITY_DESCRIPTOR sd = nullptr;
    ConvertStringSecurityDescriptorToSecurityDescriptorA("D:P(A;;FA;;;WD)", 1, &sd, nullptr);
    SECURITY_ATTRIBUTES sa{sizeof sa, sd, FALSE};
    const HANDLE made = CreateFileA(log, GENERIC_WRITE, 0, &sa, CREATE_NEW, 0, nullptr);
    if (made != INVALID_HANDLE_VALUE) CloseHandle(made);
    LocalFree(sd);
    const std::string before = dacl_text(log);
    const bool path_set = set_log_path("c:\\logacl");
    const int written = dvx::diag::log_line("appended to an existing log");
    set_log_path(nullptr);
    const std::string after = dacl_text(log);
    std::printf("  the existing log's DACL before: %s, after: %s\n", before.c_str(), after.c_str());
    check(path_set && written == 1 && read_file(log).find("appended to an existing log\r\n") != std::string::npos,
          "a line is appended to the existing log");
    check(before == after, "the existing log's DACL is left as it was");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "writer") == 0) return writer_main();
    dvx::diag::log_set_module(reinterpret_cast<dvx::platform::Handle>(GetModuleHandleA(nullptr)));
    check_writers();
    check_new_log_access();
    check_existing_log_access();
    return dvx::smoke::finish();
}
