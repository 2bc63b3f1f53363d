// cpsim's side of the system port (system_port.h): POSIX.
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <thread>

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

namespace {

// What the signal handler may touch: only these, and only async-signal-safe calls on them.
volatile std::sig_atomic_t g_signal = 0;
volatile std::sig_atomic_t g_echo_off = 0;  // g_terminal holds the terminal's settings to put back
termios g_terminal{};
int g_no_input = -1;  // /dev/null, put in the place of standard input once a signal came
pthread_t g_main_thread;

void on_signal(int signal) {
    const int saved_errno = errno;
    // The thread that reads standard input and runs the steps is the one to stop.
    if (!::pthread_equal(::pthread_self(), g_main_thread)) {
        ::pthread_kill(g_main_thread, signal);
        errno = saved_errno;
        return;
    }
    if (g_echo_off) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &g_terminal);
        g_echo_off = 0;
    }
    if (g_signal) ::_exit(128 + signal);
    g_signal = signal;
    if (g_no_input >= 0) ::dup2(g_no_input, STDIN_FILENO);
    errno = saved_errno;
}

}  // namespace

void handle_interruptions() {
    g_main_thread = ::pthread_self();
    g_no_input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    struct sigaction action{};
    action.sa_handler = on_signal;
    ::sigemptyset(&action.sa_mask);
    // No SA_RESTART: a read of standard input under way returns, and the run ends.
    action.sa_flags = 0;
    for (int s : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(s, &action, nullptr);
}

int interruption() { return g_signal; }

std::string interruption_name() {
    switch (g_signal) {
        case SIGINT: return "SIGINT";
        case SIGTERM: return "SIGTERM";
        case SIGHUP: return "SIGHUP";
        default: return "signal " + std::to_string(g_signal);
    }
}

std::string read_hidden(const std::string& prompt) {
    // Echo goes off before the prompt shows, so nothing typed after it can be echoed; a signal
    // meanwhile puts it back (on_signal).
    termios old{};
    const bool terminal = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &old) == 0;
    if (terminal) {
        termios quiet = old;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        g_terminal = old;
        g_echo_off = 1;
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::printf("%s", prompt.c_str());
    std::fflush(stdout);
    std::string line;
    std::getline(std::cin, line);
    if (terminal) {
        if (g_echo_off) ::tcsetattr(STDIN_FILENO, TCSANOW, &old);
        g_echo_off = 0;
        std::printf("\n");
    }
    return line;
}

namespace {
int g_lock = -1;
std::string g_lock_path;

// The lock file's line: who holds the folder.
std::string holder_named_in(int fd) {
    char text[256] = {};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    std::string holder = n > 0 ? std::string(text, static_cast<std::size_t>(n)) : std::string();
    if (const auto end = holder.find_first_of("\r\n"); end != std::string::npos) holder.resize(end);
    return holder.empty() ? "another cpsim" : holder;
}
}  // namespace

std::string hold_machine_folder(const std::string& folder, const std::string& command, unsigned wait_ms) {
    const std::string path = folder + "/" + machine_lock_name;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    for (;;) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0) return "cannot write in " + folder + ": " + std::strerror(errno) + " (" + path + ")";
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // A holder removes the file as it lets go: a lock taken on a file no longer there
            // holds nothing, and the next try opens the new one.
            struct stat held{}, named{};
            if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
                held.st_dev == named.st_dev) {
                const std::string line = "process " + std::to_string(::getpid()) + " (" + command + ")\n";
                const bool written = ::ftruncate(fd, 0) == 0 &&
                                     ::pwrite(fd, line.data(), line.size(), 0) == static_cast<ssize_t>(line.size());
                (void)written;  // the name only helps a waiting run's message
                g_lock = fd;
                g_lock_path = path;
                return {};
            }
            ::close(fd);
            continue;
        }
        const int e = errno;
        const std::string holder = e == EWOULDBLOCK ? holder_named_in(fd) : std::string();
        ::close(fd);
        if (e != EWOULDBLOCK && e != EINTR) return "cannot lock " + path + ": " + std::strerror(e);
        if (interruption()) return "ended by " + interruption_name() + " while waiting for " + folder;
        if (std::chrono::steady_clock::now() >= deadline)
            return "the machine folder " + folder + " is in use by " + holder + "; waited " +
                   std::to_string(wait_ms / 1000) + "." + std::to_string(wait_ms % 1000 / 100) +
                   " s for it (try again when that run has ended)";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void release_machine_folder() {
    if (g_lock < 0) return;
    ::unlink(g_lock_path.c_str());  // still held: a waiting run then finds its file gone and opens a new one
    ::close(g_lock);
    g_lock = -1;
}

std::string default_module_path() { return DVX_MODULE_PATH; }

std::string unavailable_in_this_build(const Options&) { return {}; }

}  // namespace cpsim
