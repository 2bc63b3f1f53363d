// Who may change the log file: a log the module creates is the administrators' alone; a log
// that exists already keeps the access it was given. And a process's header block reaches the
// file in one write, so that no other process's line falls inside it.
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "log_fixture.h"
#include "platform/files.h"

using namespace dvx;
using namespace dvx::logtest;

namespace {

mode_t host_mode(const std::string& windows_path) {
    struct stat st {};
    return ::stat(host::machine().host_path(windows_path).c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

TEST_F(LogTest, ANewLogIsCreatedForAdministratorsOnly) {
    set_log_path("Software\\Brenhold\\Dorvanix", "C:\\Logs\\Deep");
    const std::string log = "C:\\Logs\\Deep\\RirudEzu.txt";
    ASSERT_FALSE(host_file_exists(log));
    EXPECT_EQ(1, diag::log_line("first"));
    EXPECT_EQ(1, diag::log_line("second"));
    EXPECT_EQ(platform::NewFileAccess::admins_only, host::created_file_access(log));
    EXPECT_EQ(0600u, host_mode(log));
    EXPECT_EQ(process_line("second"), log_lines(log).back());
}

// The form is asked for on every open, and the port applies it only when it makes the file:
// a log made before (by an administrator, or by an older module) keeps its access.
TEST_F(LogTest, AnExistingLogKeepsItsAccess) {
    const std::string host = host::machine().host_path(default_log);
    std::ofstream(host, std::ios::binary) << "12/01/26 08:00:00  older line\r\n";
    ASSERT_EQ(0, ::chmod(host.c_str(), 0664));
    EXPECT_EQ(1, diag::log_line("appended"));
    EXPECT_EQ(std::nullopt, host::created_file_access(default_log));
    EXPECT_EQ(0664u, host_mode(default_log));
    EXPECT_EQ("12/01/26 08:00:00  older line", log_lines().front());
    EXPECT_EQ(process_line("appended"), log_lines().back());

    // The port itself: inherited access unless asked, and nothing changed on a file that exists.
    const platform::Handle made = platform::file_open("c:\\made.txt", platform::generic_write,
                                                      platform::file_share_read, platform::open_always);
    ASSERT_NE(platform::invalid_handle, made);
    platform::file_close(made);
    EXPECT_EQ(platform::NewFileAccess::inherited, host::created_file_access("c:\\made.txt"));
    const platform::Handle again =
        platform::file_open("c:\\made.txt", platform::generic_write, platform::file_share_read, platform::open_always,
                            platform::NewFileAccess::admins_only);
    ASSERT_NE(platform::invalid_handle, again);
    platform::file_close(again);
    EXPECT_EQ(platform::NewFileAccess::inherited, host::created_file_access("c:\\made.txt"));
    EXPECT_EQ(0644u, host_mode("c:\\made.txt"));
}

TEST_F(LogTest, HeaderBlockReachesTheFileInOneWrite) {
    static std::vector<std::string> writes;
    writes.clear();
    diag::set_log_sink([](const char* bytes, std::size_t size) { writes.emplace_back(bytes, size); });
    diag::log_line("first");
    diag::log_line("second");
    diag::set_log_sink(nullptr);
    ASSERT_EQ(3u, writes.size());
    EXPECT_EQ(std::string(stamp) + "  \r\n", writes[0].substr(0, std::string(stamp).size() + 4));
    EXPECT_NE(std::string::npos, writes[0].find("ProcessId            : 4242\r\n"));
    EXPECT_EQ(8, std::count(writes[0].begin(), writes[0].end(), '\n'));
    EXPECT_EQ(process_line("first") + "\r\n", writes[1]);
}

}  // namespace
