// cpsim.exe's side of the system port (system_port.h): Windows' C library and console.
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <filesystem>
#include <iostream>

#include "options.h"
#include "system_port.h"

namespace cpsim {

std::int64_t utc_seconds(std::tm* tm) { return static_cast<std::int64_t>(_mkgmtime(tm)); }

namespace {
// A critical section may be entered again by its owner (this C library has no std::mutex).
CRITICAL_SECTION* output_section() {
    static CRITICAL_SECTION section;
    static const bool ready = (InitializeCriticalSection(&section), true);
    (void)ready;
    return &section;
}
}  // namespace

void lock_output() { EnterCriticalSection(output_section()); }
void unlock_output() { LeaveCriticalSection(output_section()); }

bool flush_to_disk(std::FILE* f) { return _commit(_fileno(f)) == 0; }

std::string make_temporary_folder(const char* prefix) {
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    // A name of the tick count and the process id, and a next one while it is taken.
    unsigned long n = GetTickCount() ^ (GetCurrentProcessId() << 16);
    for (int tries = 0; tries < 100; ++tries, ++n) {
        const std::filesystem::path folder = base / (std::string(prefix) + std::to_string(n));
        std::error_code ec;
        if (std::filesystem::create_directory(folder, ec)) return folder.string();
    }
    return {};
}

namespace {

volatile LONG g_signal = 0;
volatile LONG g_echo_off = 0;  // g_console_mode holds the console's mode to put back
DWORD g_console_mode = 0;
HANDLE g_main_thread = nullptr;

// Windows calls it on a thread of its own: it may do what any thread does.
BOOL WINAPI on_console_event(DWORD event) {
    // The numbers of the C library's signals, for the exit code 128 + signal.
    const LONG signal = event == CTRL_C_EVENT ? 2 : event == CTRL_BREAK_EVENT ? 21 : 1;
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    if (InterlockedExchange(&g_echo_off, 0)) SetConsoleMode(in, g_console_mode);
    if (InterlockedCompareExchange(&g_signal, signal, 0) != 0) ExitProcess(static_cast<UINT>(128 + signal));
    // Standard input reads as ended: the read under way is cancelled, later ones read NUL.
    using Cancel = BOOL(WINAPI*)(HANDLE);
    if (auto cancel = reinterpret_cast<Cancel>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "CancelSynchronousIo"))))
        cancel(g_main_thread);
    const int nothing = _open("NUL", _O_RDONLY);
    if (nothing >= 0) _dup2(nothing, 0);
    // After a close, a log-off or a shutdown Windows ends the process as this returns: give the
    // run the time Windows allows to end by itself.
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) Sleep(4500);
    return TRUE;
}

}  // namespace

void handle_interruptions() {
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &g_main_thread, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

int interruption() { return static_cast<int>(g_signal); }

std::string interruption_name() {
    switch (g_signal) {
        case 2: return "Ctrl-C";
        case 21: return "Ctrl-Break";
        default: return "the console's closing";
    }
}

std::string read_hidden(const std::string& prompt) {
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD old = 0;
    const bool console = GetConsoleMode(in, &old) != FALSE;
    if (console) {
        g_console_mode = old;
        InterlockedExchange(&g_echo_off, 1);
        SetConsoleMode(in, old & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
    }
    std::printf("%s", prompt.c_str());
    std::fflush(stdout);
    std::string line;
    std::getline(std::cin, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (console) {
        if (InterlockedExchange(&g_echo_off, 0)) SetConsoleMode(in, old);
        std::printf("\n");
    }
    return line;
}

namespace {
HANDLE g_lock = INVALID_HANDLE_VALUE;
}

std::string hold_machine_folder(const std::string& folder, const std::string& command, unsigned wait_ms) {
    const std::wstring path = (std::filesystem::path(folder) / machine_lock_name).wstring();
    const ULONGLONG deadline = GetTickCount64() + wait_ms;
    for (;;) {
        // Opened for writing by one process at a time (the others may read who holds it), and
        // gone when its handle closes, however cpsim ends.
        const HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                     FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            const std::string line = "process " + std::to_string(GetCurrentProcessId()) + " (" + command + ")\r\n";
            DWORD written = 0;
            WriteFile(h, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
            SetEndOfFile(h);
            g_lock = h;
            return {};
        }
        const DWORD e = GetLastError();
        // A file being deleted (its holder just let go) answers ERROR_ACCESS_DENIED for a moment.
        const bool held = e == ERROR_SHARING_VIOLATION ||
                          (e == ERROR_ACCESS_DENIED && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES);
        if (!held) return "cannot write in " + folder + ": Windows error " + std::to_string(e);
        std::string holder = "another cpsim";
        const HANDLE r = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (r != INVALID_HANDLE_VALUE) {
            char text[256] = {};
            DWORD n = 0;
            if (ReadFile(r, text, sizeof text - 1, &n, nullptr) && n > 0) {
                std::string line(text, n);
                line.resize(line.find_first_of("\r\n") == std::string::npos ? line.size() : line.find_first_of("\r\n"));
                if (!line.empty()) holder = line;
            }
            CloseHandle(r);
        }
        if (interruption()) return "ended by " + interruption_name() + " while waiting for " + folder;
        if (GetTickCount64() >= deadline)
            return "the machine folder " + folder + " is in use by " + holder + "; waited " +
                   std::to_string(wait_ms / 1000) + "." + std::to_string(wait_ms % 1000 / 100) +
                   " s for it (try again when that run has ended)";
        Sleep(20);
    }
}

void release_machine_folder() {
    if (g_lock == INVALID_HANDLE_VALUE) return;
    CloseHandle(g_lock);
    g_lock = INVALID_HANDLE_VALUE;
}

std::string default_module_path() {
    wchar_t path[MAX_PATH + 1] = {};
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return "dvxcp_sim.dll";
    // In UTF-8, as CPSIM_MODULE names a module and the loader takes it.
    const std::u8string utf8 = (std::filesystem::path(path).parent_path() / "dvxcp_sim.dll").u8string();
    return std::string(utf8.begin(), utf8.end());
}

// cpsim.exe runs the logon screen on Wine's machine with the simulators of dvxcp_sim.dll. What
// needs a machine of cpsim's own cannot be: the virtual clock (Wine's is the real one) and the
// system language (Wine's own, from the locale Wine is started with, which a program cannot
// change for a run of its own).
std::string unavailable_in_this_build(const Options& o) {
    if (o.clock_s) return "--clock";
    if (o.choices.settings.count("language"))
        return "the setting 'language' (cpsim.exe has Wine's system language: start Wine with the locale "
               "set, e.g. LC_ALL=de_DE.UTF-8 wine cpsim.exe ...)";
    return {};
}

}  // namespace cpsim
