// The diagnostic log RirudEzu.txt: ordinary lines, error lines, debug lines and hex dumps.
// Best effort: nothing here reports a failure to its caller or changes the thread's last error
// (nor the last registry error). Every operation returns 1 when its line reached the file.
// A writer that finds the file held by another process waits in 100 ms steps, at most 100 times.
// Texts longer than their buffers (2048 bytes; 1024 for the caller's part of an error line) are
// cut; a cut line still ends in CR LF.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "diag/format.h"
#include "platform/types.h"

namespace dvx::diag {

void log_set_module(platform::Handle module);
platform::Handle log_module();

int log_write_v(const char* format, std::span<const FormatArg> args);
int log_line_v(const char* format, std::span<const FormatArg> args);
int log_error_v(std::uint32_t code, const char* format, std::span<const FormatArg> args);
int debug_line_v(const char* format, std::span<const FormatArg> args);

template <class... A>
int log_write(const char* format, const A&... a) {
    const FormatArg p[] = {FormatArg(a)..., FormatArg(0)};
    return log_write_v(format, {p, sizeof...(A)});
}
template <class... A>
int log_line(const char* format, const A&... a) {
    const FormatArg p[] = {FormatArg(a)..., FormatArg(0)};
    return log_line_v(format, {p, sizeof...(A)});
}
template <class... A>
int log_error(std::uint32_t code, const char* format, const A&... a) {
    const FormatArg p[] = {FormatArg(a)..., FormatArg(0)};
    return log_error_v(code, format, {p, sizeof...(A)});
}
template <class... A>
int debug_line(const char* format, const A&... a) {
    const FormatArg p[] = {FormatArg(a)..., FormatArg(0)};
    return debug_line_v(format, {p, sizeof...(A)});
}

void log_hex_dump(const void* data, std::int32_t length, const char* label);
void debug_hex_dump(const void* data, std::int32_t length, const char* label);

// Where the finished lines go instead of the file, for the host build's tests and fuzzing: with a
// sink set, each line (stamp, prefix, text and line end, exactly as the file would get it) is
// handed to the sink, the header block as one piece, as the file gets it in one write; the file
// is neither looked up nor opened. Null, the default, writes the
// file. The sink outlives log_reset.
using LogSink = void (*)(const char* line, std::size_t size);
void set_log_sink(LogSink sink);

// Full path of the log file, worked out anew (process-wide 260-byte buffer).
const char* log_file_path();

// Forgets the header, the process prefix and the last path and stamp (module unload, tests);
// the next line writes a new header. The recorded module handle stays.
void log_reset();

}  // namespace dvx::diag
