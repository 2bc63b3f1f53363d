// cpsim's side of the system port (system_port.h): POSIX.
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>

#include "system_port.h"

namespace cpsim {

std::int64_t utc_seconds(std::tm* tm) { return static_cast<std::int64_t>(timegm(tm)); }

namespace {
std::recursive_mutex g_output;
}

void lock_output() { g_output.lock(); }
void unlock_output() { g_output.unlock(); }

bool flush_to_disk(std::FILE* f) { return ::fsync(::fileno(f)) == 0; }

std::string make_temporary_folder(const char* prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
    return ::mkdtemp(pattern.data()) ? pattern : std::string();
}

std::string read_hidden(const std::string& prompt) {
    // Echo goes off before the prompt shows, so nothing typed after it can be echoed.
    termios old{};
    const bool terminal = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &old) == 0;
    if (terminal) {
        termios quiet = old;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::printf("%s", prompt.c_str());
    std::fflush(stdout);
    std::string line;
    std::getline(std::cin, line);
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &old);
        std::printf("\n");
    }
    return line;
}

std::string default_module_path() { return DVX_MODULE_PATH; }

std::string unavailable_in_this_build(const Options&) { return {}; }

}  // namespace cpsim
