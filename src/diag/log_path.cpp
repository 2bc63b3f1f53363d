// Where the log goes and when a line was written: the log file path worked out from the
// registry before every open, the time stamp of each line, and the Debug switch.
#include <algorithm>
#include <cstring>
#include <string>

#include "diag/log.h"
#include "diag/log_internal.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "util/byte_cursor.h"
#include "util/registry.h"

namespace dvx::diag {

namespace detail {

namespace {

constexpr const char* log_file_name = "RirudEzu.txt";
constexpr const char* default_log_dir = "c:\\";

// Log_Path under one key into out; false when it is missing or empty. A value of the full
// buffer's length without terminator is cut by one byte rather than read past.
bool read_log_dir(const char* key, char (&out)[log_path_size]) {
    std::memset(out, 0, sizeof out);
    util::reg_query_entry_value(platform::hkey_local_machine, key, "Log_Path", out, sizeof out);
    out[sizeof out - 1] = '\0';
    return out[0] != '\0';
}

void copy_cut(char (&out)[log_path_size], const std::string& text) {
    const std::size_t n = std::min(text.size(), sizeof out - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// Creates every directory along dir: each prefix that ends before a backslash, then dir
// itself. Failures are ignored (the drive "C:" or a directory that exists simply fails).
void create_directory_path(const char* dir) {
    for (std::size_t i = 1; dir[i] != '\0'; ++i)
        if (dir[i] == '\\' && dir[i - 1] != '\\') platform::create_directory(std::string_view(dir, i));
    platform::create_directory(dir);
}

}  // namespace

const char* compute_log_path(char (&out)[log_path_size]) {
    char dir[log_path_size];
    if (!read_log_dir(util::key_dorvanix, dir)) read_log_dir(util::key_brenhold, dir);
    if (dir[0] != '\0') {
        copy_cut(dir, platform::expand_environment(dir));
        if (!platform::path_exists(dir)) create_directory_path(dir);
    } else {
        std::strcpy(dir, default_log_dir);
    }
    const bool ends_in_backslash = dir[std::strlen(dir) - 1] == '\\';
    format_to(out, sizeof out, ends_in_backslash ? "%s%s" : "%s\\%s", dir, log_file_name);
    return out;
}

const char* make_time_stamp(char (&out)[log_stamp_size]) {
    const platform::LocalTime t = platform::local_time_now();
    format_to(out, sizeof out, "%02u/%02u/%02u %02u:%02u:%02u", t.month, t.day, t.year % 100, t.hour, t.minute,
              t.second);
    return out;
}

bool debug_enabled() {
    std::uint8_t value[4] = {};
    util::reg_query_entry_value(platform::hkey_local_machine, util::key_brenhold, "Debug", value, sizeof value);
    return util::ByteReader(value).le32() != 0;
}

}  // namespace detail

const char* log_file_path() {
    detail::ErrorStateGuard keep;
    detail::best_effort([] { return detail::compute_log_path(detail::log_state().path) != nullptr ? 1 : 0; });
    return detail::log_state().path;
}

}  // namespace dvx::diag
