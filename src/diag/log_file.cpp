// The raw writer under every log operation: one line is appended per open of the file, in one
// write, with write sharing refused, so that concurrent writers in other threads and processes
// take turns and no line is cut or mixed with another.
#include "diag/error_text.h"
#include "diag/log.h"
#include "diag/log_internal.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/process.h"
#include "util/registry.h"

namespace dvx::diag {

namespace detail {

namespace {

constexpr std::uint32_t busy_wait_ms = 100;

// A writer that finds the file held by another waits in busy_wait_ms steps, drawn from the
// process's budget. Once the budget is spent, lines are lost at once instead of each waiting
// again: a process that holds the file without sharing cannot stall the logon screen. The
// first line written refills the budget.
bool may_wait_for_busy_file() {
    auto& left = log_state().busy_waits_left;
    std::uint32_t now = left.load();
    do {
        if (now == 0) return false;
    } while (!left.compare_exchange_weak(now, now - 1));
    platform::sleep_ms(busy_wait_ms);
    return true;
}

platform::Handle open_log_file() {
    char path[log_path_size];
    for (;;) {
        // A log the module creates is the administrators' alone: it names the remembered
        // accounts, and support reads it as the module wrote it. An existing log keeps the
        // access its administrator gave it.
        const platform::Handle file =
            platform::file_open(compute_log_path(path), platform::generic_write, platform::file_share_read,
                                platform::open_always, platform::NewFileAccess::admins_only);
        if (file != platform::invalid_handle) return file;
        if (platform::last_error() != platform::error_sharing_violation || !may_wait_for_busy_file())
            return platform::invalid_handle;
    }
}

// Records a failure of the log itself, unless the caller's own error text is waiting to be read.
void note_failure(std::uint32_t code, const char* text) {
    if (error_text_is_empty()) set_error_text_with_code(code, "%s", text);
}

int write_all(platform::Handle file, const char* line, std::size_t size) {
    for (;;) {
        if (platform::file_write(file, line, static_cast<std::uint32_t>(size))) {
            log_state().busy_waits_left = busy_wait_budget;
            return 1;
        }
        const std::uint32_t code = platform::last_error();
        if (code == platform::error_sharing_violation && may_wait_for_busy_file()) continue;
        note_failure(code, "Write to log file failed.");
        return 0;
    }
}

}  // namespace

LogState& log_state() {
    static LogState state;
    return state;
}

ErrorStateGuard::ErrorStateGuard()
    : last_error_(platform::last_error()), registry_error_(util::last_registry_error()) {}

ErrorStateGuard::~ErrorStateGuard() {
    util::set_last_registry_error(registry_error_);
    platform::set_last_error(last_error_);
}

std::size_t compose_line(const char* text, bool crlf, char* out, std::size_t capacity) {
    // The stamp, the prefix (" P:<pid> " once the header is done, else empty) and the text,
    // joined by blanks; room for CR LF is kept so that a cut line still ends the line.
    const LogState& st = log_state();
    char stamp[log_stamp_size];
    std::size_t n = format_to(out, crlf ? capacity - 2 : capacity, "%s %s %s", make_time_stamp(stamp),
                              st.prefix_ready.load(std::memory_order_acquire) ? st.prefix : "", text);
    if (crlf) {
        out[n++] = '\r';
        out[n++] = '\n';
        out[n] = '\0';
    }
    return n;
}

int append_to_log(const char* bytes, std::size_t size) {
    if (const auto sink = log_state().sink) {
        sink(bytes, size);
        return 1;
    }
    const platform::Handle file = open_log_file();
    if (file == platform::invalid_handle) return 0;
    if (!platform::file_seek_end(file)) {
        note_failure(platform::last_error(), "Unable to move file pointer to the end of the file.");
        platform::file_close(file);
        return 0;
    }
    const int result = write_all(file, bytes, size);
    platform::file_close(file);
    return result;
}

int write_line(const char* text, bool crlf) {
    ErrorStateGuard keep;
    ensure_header();
    char line[log_text_size];
    const std::size_t n = compose_line(text, crlf, line, sizeof line);
    return append_to_log(line, n);
}

}  // namespace detail

void set_log_sink(LogSink sink) { detail::log_state().sink = sink; }

int log_write_v(const char* format, std::span<const FormatArg> args) {
    detail::ErrorStateGuard keep;
    return detail::best_effort([&] {
        detail::ensure_header();
        char text[detail::log_text_size];
        vformat(text, sizeof text, format, args);
        return detail::write_line(text, false);
    });
}

}  // namespace dvx::diag
