/*
 * Opens the log only when it is a regular file, then streams it through the explainer into a
 * report. open_log_file asks twice: of the path before fopen (on POSIX only to refuse a FIFO or
 * device, which could block) and of the opened handle, so the check covers what is actually read.
 * explain_file reads that handle to its end in chunks fed to LogExplainer, whose callback writes
 * each attempt through ReportWriter.
 */
#include "log_file.h"

#include <sys/stat.h>

#include <vector>

namespace dvxcheck {
namespace {

// missing stands for any failed stat call, not only a path that does not exist.
enum class Kind { regular, directory, other, missing };

#ifdef _WIN32
Kind kind_of(int mode) {
    if ((mode & _S_IFMT) == _S_IFREG) return Kind::regular;
    if ((mode & _S_IFMT) == _S_IFDIR) return Kind::directory;
    return Kind::other;
}
Kind path_kind(const std::string& path) {
    struct _stat64 st {};
    return _stat64(path.c_str(), &st) == 0 ? kind_of(st.st_mode) : Kind::missing;
}
Kind open_kind(std::FILE* file) {
    struct _stat64 st {};
    return _fstat64(_fileno(file), &st) == 0 ? kind_of(st.st_mode) : Kind::missing;
}
#else
Kind kind_of(mode_t mode) {
    if (S_ISREG(mode)) return Kind::regular;
    if (S_ISDIR(mode)) return Kind::directory;
    return Kind::other;
}
Kind path_kind(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? kind_of(st.st_mode) : Kind::missing;
}
Kind open_kind(std::FILE* file) {
    struct stat st {};
    return ::fstat(fileno(file), &st) == 0 ? kind_of(st.st_mode) : Kind::missing;
}
#endif

}  // namespace

LogFileState open_log_file(const std::string& path, std::FILE*& file) {
    // Windows' devices and pipes ("NUL", "\\.\pipe\...") have no stable answer to a path's
    // status, and opening them does not wait: there the open file is asked. Elsewhere opening a
    // FIFO waits for its writer, so the path is asked first.
    const Kind before = path_kind(path);
#ifndef _WIN32
    if (before == Kind::other) return LogFileState::not_a_file;
#endif
    // A directory is refused; a missing path is left to fopen, whose failure gives the same
    // answer.
    if (before == Kind::directory) return LogFileState::unreadable;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return LogFileState::unreadable;
    const Kind opened = open_kind(f);
    // Anything but a regular file is closed here, so `file` is written only on the opened result.
    if (opened != Kind::regular) {
        std::fclose(f);
        return opened == Kind::other ? LogFileState::not_a_file : LogFileState::unreadable;
    }
    file = f;
    return LogFileState::opened;
}

LogSummary explain_file(std::FILE* file, std::ostream& out, ExplainOptions options, bool& read_error) {
    ReportWriter writer(out, options);
    LogExplainer explainer([&](std::uint64_t number, const Attempt& a) { writer.attempt(number, a); });
    std::vector<char> chunk(1 << 16);
    std::size_t n = 0;
    while ((n = std::fread(chunk.data(), 1, chunk.size(), file)) > 0) explainer.feed(std::string_view(chunk.data(), n));
    // A zero from fread ends the loop both at the end and on an error; ferror tells the two apart.
    read_error = std::ferror(file) != 0;
    const LogSummary summary = explainer.finish();
    writer.finish(summary);
    return summary;
}

}  // namespace dvxcheck
