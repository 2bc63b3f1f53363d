// cpsim.exe's side of the system port (system_port.h): Windows' C library and console.
#include <windows.h>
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

std::string read_hidden(const std::string& prompt) {
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD old = 0;
    const bool console = GetConsoleMode(in, &old) != FALSE;
    if (console) SetConsoleMode(in, old & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
    std::printf("%s", prompt.c_str());
    std::fflush(stdout);
    std::string line;
    std::getline(std::cin, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (console) {
        SetConsoleMode(in, old);
        std::printf("\n");
    }
    return line;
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
