// What cpsim asks of the operating system it runs on that differs between its two builds:
// system_port_host.cpp (POSIX, cpsim) and system_port_win32.cpp (Windows' C library and API,
// cpsim.exe under Wine). Everything else in cpsim is the same source in both.
#pragma once
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <string>

namespace cpsim {

struct Options;

// Seconds since 1970 of a broken-down UTC time; negative when it cannot be represented.
std::int64_t utc_seconds(std::tm* tm);

// Pushes what was written to the file to the disk; false when that failed (errno set).
bool flush_to_disk(std::FILE* f);

// Makes a new, empty folder under the temporary folder, its name starting with prefix; "" when
// it could not.
std::string make_temporary_folder(const char* prefix);

// A line typed at the terminal without echo (a password), after prompt.
std::string read_hidden(const std::string& prompt);

// The module cpsim loads when CPSIM_MODULE names none: the host build's libdvxcp.so, or
// dvxcp_sim.dll beside cpsim.exe.
std::string default_module_path();
// The module cpsim loads: the one CPSIM_MODULE names, else the default.
inline std::string module_path() {
    const char* module = std::getenv("CPSIM_MODULE");
    return module ? module : default_module_path();
}

// cpsim's standard output is shared by the thread that calls into the module and, in cpsim.exe,
// the thread that shows the module's windows: one of them at a time switches it between the
// module's capture and the real output (module_output.cpp). The lock may be taken again by the
// thread that holds it.
void lock_output();
void unlock_output();

// A run ended early. SIGINT, SIGTERM and SIGHUP (cpsim.exe: Ctrl-C, Ctrl-Break, the console
// closed) do not kill cpsim: the first asks the run to end as its steps would (what the product
// changed is stored, the logon screen closed, temporary folders removed), puts the terminal's
// echo back at once and makes standard input read as ended, so that a wait for a person ends
// too. A second one ends cpsim at once (the echo put back). Called once, early in main.
void handle_interruptions();
// The signal that asked the run to end, 0 while none did.
int interruption();
// Its name for a message ("SIGINT", "Ctrl-C").
std::string interruption_name();

// The machine folder held for one run: a second cpsim on the same folder waits for it at most
// wait_ms milliseconds, then is told which process holds it. "" when held, else why not. The
// lock file (cpsim.lock, the holder's process id and command in it) goes with the release.
inline constexpr const char* machine_lock_name = "cpsim.lock";
std::string hold_machine_folder(const std::string& folder, const std::string& command, unsigned wait_ms);
void release_machine_folder();

// What this build cannot do of the command line, or "" when it can run it all. cpsim
// answers such a command line with exit_unavailable, before anything touches the machine.
std::string unavailable_in_this_build(const Options& o);

}  // namespace cpsim
