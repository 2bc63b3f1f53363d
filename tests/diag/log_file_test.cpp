// Where the log file goes, and how a writer behaves when the file is busy or broken.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "log_fixture.h"
#include "platform/files.h"
#include "platform/process.h"

using namespace dvx;
using namespace dvx::logtest;

namespace {

constexpr const char* key_dorvanix = "Software\\Brenhold\\Dorvanix";
constexpr const char* key_brenhold = "Software\\Brenhold";

TEST_F(LogTest, LogPathComesFromTheRegistry) {
    struct Case {
        std::optional<std::string> dorvanix, brenhold;
        std::string want;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, "c:\\RirudEzu.txt"},
        {"C:\\Logs\\", std::nullopt, "C:\\Logs\\RirudEzu.txt"},  // no second backslash
        {"C:\\Logs", std::nullopt, "C:\\Logs\\RirudEzu.txt"},
        {std::nullopt, "C:\\Other", "C:\\Other\\RirudEzu.txt"},
        {"", "C:\\Other", "C:\\Other\\RirudEzu.txt"},  // an empty first value counts as missing
        {"C:\\First", "C:\\Other", "C:\\First\\RirudEzu.txt"},
    };
    for (const auto& c : cases) {
        host::install_machine();
        if (c.dorvanix) set_log_path(key_dorvanix, c.dorvanix->c_str());
        if (c.brenhold) set_log_path(key_brenhold, c.brenhold->c_str());
        EXPECT_EQ(c.want, diag::log_file_path());
        EXPECT_EQ(1, diag::log_line("x"));
        EXPECT_EQ(process_line("x"), log_lines(c.want).back()) << c.want;
        diag::log_reset();
    }
}

TEST_F(LogTest, LogPathExpandsVariablesAndCreatesMissingDirectories) {
    host::machine().set_environment("LOGROOT", "C:\\Data");
    ASSERT_TRUE(platform::create_directory("C:\\Data"));
    set_log_path(key_dorvanix, "%LOGROOT%\\Dorvanix\\Logs");
    EXPECT_EQ(1, diag::log_line("here"));
    EXPECT_TRUE(platform::path_exists("C:\\Data\\Dorvanix\\Logs"));
    EXPECT_EQ(process_line("here"), log_lines("C:\\Data\\Dorvanix\\Logs\\RirudEzu.txt").back());
}

TEST_F(LogTest, LogPathIsCutAtItsBuffer) {
    const std::string deep = "C:\\" + std::string(300, 'd');
    set_log_path(key_dorvanix, deep.c_str());  // too long for the 260-byte value buffer: ignored
    EXPECT_STREQ("c:\\RirudEzu.txt", diag::log_file_path());
    host::machine().set_environment("LONG", std::string(400, 'v'));
    set_log_path(key_dorvanix, "C:\\%LONG%");  // expands past the buffer: cut, never overrun
    EXPECT_EQ(259u, std::string(diag::log_file_path()).size());
}

TEST_F(LogTest, WriterWaitsForAnotherHolderOfTheFile) {
    diag::log_line("first");  // the header is done
    const platform::Handle other = platform::file_open(default_log, platform::generic_write,
                                                       platform::file_share_read, platform::open_always);
    ASSERT_NE(platform::invalid_handle, other);
    host::machine().at(350, [other] { platform::file_close(other); });
    const auto sleeps = host::machine().sleeps();
    const auto t0 = host::machine().now_ms();
    EXPECT_EQ(1, diag::log_line("second"));
    EXPECT_EQ(4u, host::machine().sleeps() - sleeps);  // 100, 200, 300 busy; free after 400
    EXPECT_EQ(400u, host::machine().now_ms() - t0);
    EXPECT_EQ(process_line("second"), log_lines().back());
    EXPECT_EQ(0u, host::open_file_handles());
}

// A file held for ever costs the process half a second in all, however many lines follow; once
// the file is free, lines are written again and the wait budget is back.
TEST_F(LogTest, FileHeldForEverCostsTheProcessHalfASecondInAll) {
    diag::log_line("first");
    const platform::Handle other = platform::file_open(default_log, platform::generic_read, 0, platform::open_always);
    ASSERT_NE(platform::invalid_handle, other);
    platform::set_last_error(77);
    const auto t0 = host::machine().now_ms();
    for (int i = 0; i < 20; ++i) EXPECT_EQ(0, diag::log_line("lost"));
    EXPECT_EQ(500u, host::machine().now_ms() - t0);  // 5 waits of 100 ms, then none
    EXPECT_EQ(77u, platform::last_error());
    platform::file_close(other);
    EXPECT_EQ(1, diag::log_line("back"));
    EXPECT_EQ(process_line("back"), log_lines().back());

    // The budget is refilled: a short hold is waited out again.
    const platform::Handle again = platform::file_open(default_log, platform::generic_write,
                                                       platform::file_share_read, platform::open_always);
    host::machine().at(250, [again] { platform::file_close(again); });
    EXPECT_EQ(1, diag::log_line("after a short hold"));
    EXPECT_EQ(process_line("after a short hold"), log_lines().back());
    EXPECT_EQ(0u, host::open_file_handles());
}

// A sink takes the very lines the file would get (header, debug and error lines, a hex dump), and
// the log file is then neither looked up nor created.
TEST_F(LogTest, SinkTakesTheLinesTheFileWouldGet) {
    static std::string taken;
    auto write_some = [] {
        diag::log_line("one %d", 1);
        diag::debug_line("two");
        diag::log_error(5, "three");
        const std::uint8_t bytes[3] = {0x41, 0x00, 0x7F};
        diag::log_hex_dump(bytes, 3, "dump:");
    };
    set_debug(1);
    write_some();
    const std::string file = read_host_file();
    ASSERT_FALSE(file.empty());

    host::install_machine();
    diag::log_set_module(host::machine().register_module(provider_module()));
    set_debug(1);
    diag::log_reset();
    taken.clear();
    diag::set_log_sink([](const char* line, std::size_t size) { taken.append(line, size); });
    write_some();
    diag::set_log_sink(nullptr);
    EXPECT_EQ(file, taken);
    EXPECT_FALSE(host_file_exists(default_log));
}

class BrokenLogFile : public LogTest {
protected:
    std::string host_log() { return host::machine().host_path(default_log); }
};

TEST_F(BrokenLogFile, WriteFailureBecomesTheErrorTextOnlyWhenItIsEmpty) {
    ASSERT_EQ(0, ::symlink("/dev/full", host_log().c_str()));
    platform::set_last_error(55);
    EXPECT_EQ(0, diag::log_line("never"));
    EXPECT_EQ(55u, platform::last_error());
    EXPECT_EQ(std::string("Write to log file failed.. Incorrect function."), diag::error_text());
    diag::set_error_text("Caller's own failure.");
    EXPECT_EQ(0, diag::log_line("never"));
    EXPECT_STREQ("Caller's own failure.", diag::error_text());
    EXPECT_EQ(0u, host::open_file_handles());
}

TEST_F(BrokenLogFile, SeekFailureBecomesTheErrorText) {
    ASSERT_EQ(0, ::mkfifo(host_log().c_str(), 0600));
    const int reader = ::open(host_log().c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(0, diag::log_line("never"));
    EXPECT_STREQ("Unable to move file pointer to the end of the file.", diag::error_text());
    EXPECT_EQ(0u, host::open_file_handles());
    ::close(reader);
}

}  // namespace
