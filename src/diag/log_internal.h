// Shared between the log's source files: the process-wide log state and the line writer.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/types.h"

namespace dvx::diag::detail {

inline constexpr std::size_t log_text_size = 2048;        // a caller's formatted text, a finished line
inline constexpr std::size_t log_error_text_size = 1024;  // the caller's text in an error line
inline constexpr std::size_t log_path_size = 260;         // MAX_PATH

// Waits of 100 ms a process may spend on a log file held by another before lines are given up
// at once; a line that gets written refills it.
inline constexpr std::uint32_t busy_wait_budget = 5;

// A progress window's thread logs beside its owner's: what both threads touch is atomic, or
// written once before a flag publishes it; each line's path and time stamp are the writer's own.
struct LogState {
    platform::Handle module = 0;
    void (*sink)(const char* line, std::size_t size) = nullptr;
    std::atomic<std::uint32_t> busy_waits_left{busy_wait_budget};
    std::atomic<bool> header_written{false};
    std::atomic<bool> prefix_ready{false};  // prefix is written once, then published by this flag
    char prefix[256] = {};
    char path[log_path_size] = {};  // log_file_path's answer only
};

inline constexpr std::size_t log_stamp_size = 40;

LogState& log_state();

// Keeps the thread's last-error code and the last registry error as they were when it was made;
// every entry point of the log holds one, so logging never disturbs the caller's error state.
class ErrorStateGuard {
public:
    ErrorStateGuard();
    ~ErrorStateGuard();
    ErrorStateGuard(const ErrorStateGuard&) = delete;
    ErrorStateGuard& operator=(const ErrorStateGuard&) = delete;

private:
    std::uint32_t last_error_;
    std::uint32_t registry_error_;
};

// Runs one log operation; the log is best effort, so even a failed allocation in a platform
// call below only loses the line.
template <class F>
int best_effort(F f) noexcept {
    try {
        return f();
    } catch (...) {
        return 0;
    }
}

// Writes the header block once per process (the flag is set before its first line).
void ensure_header();
// Appends one line made of the time stamp, the process prefix and text. With crlf the line
// ends in CR LF even when it had to be cut at its buffer. 1 when the line reached the file.
int write_line(const char* text, bool crlf);
// Makes such a line in out (capacity bytes, at least 3) and returns its length.
std::size_t compose_line(const char* text, bool crlf, char* out, std::size_t capacity);
// Appends finished lines to the log file (or the sink) with one open and one write.
int append_to_log(const char* bytes, std::size_t size);
// Works the log file path out into out and returns it.
const char* compute_log_path(char (&out)[log_path_size]);
// Makes the time stamp "MM/dd/yy HH:mm:ss" from the local time into out and returns it.
const char* make_time_stamp(char (&out)[log_stamp_size]);
// The machine-wide Debug switch, read anew at every call.
bool debug_enabled();

}  // namespace dvx::diag::detail
