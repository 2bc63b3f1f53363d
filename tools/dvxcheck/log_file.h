// Opening the log for the explainer. The log must be a file: a FIFO or a device (a named pipe,
// /dev/zero, a terminal) would block the explainer or never end, so it is refused before a byte is
// read, and before opening at all where opening could wait for a writer.
#pragma once
#include <cstdio>
#include <ostream>
#include <string>

#include "explain_log.h"

namespace dvxcheck {

enum class LogFileState { opened, unreadable, not_a_file };

// Opens `path` for reading; `file` is set only when the result is opened.
LogFileState open_log_file(const std::string& path, std::FILE*& file);

// Explains the log read from `file` to its end into `out`; `read_error` tells whether reading
// stopped on an error rather than at the end.
LogSummary explain_file(std::FILE* file, std::ostream& out, ExplainOptions options, bool& read_error);

}  // namespace dvxcheck
