// Lines of the diagnostic log: the header block, ordinary, error and debug lines, and the
// promise that logging never disturbs the caller's error state.
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "log_fixture.h"
#include "platform/files.h"
#include "platform/process.h"
#include "util/registry.h"

using namespace dvx;
using namespace dvx::logtest;

namespace {

// 78 stars open and close each header block.
const std::string stars(78, '*');

// Header lines carry the stamp and two spaces but no process prefix, unlike the lines that
// process_line builds.
std::string header_line(const std::string& text) { return std::string(stamp) + "  " + text; }

// Only the first line of a process brings the header; the second line follows it with no header of
// its own.
TEST_F(LogTest, FirstLineOfAProcessFollowsAHeaderOfEightLines) {
    EXPECT_EQ(1, diag::log_line("Hello %s", "world"));
    EXPECT_EQ(1, diag::log_line("Second"));
    const std::vector<std::string> want = {
        header_line(""),
        header_line(stars),
        header_line("Application Name     : Dorvanix Credential Provider"),
        header_line("Application Full Name: C:\\Windows\\System32\\dvxcp.dll"),
        header_line("Version              : 2.1.3.4"),
        header_line("ProcessId            : 4242"),
        header_line("ThreadId             : 4243"),
        header_line(stars),
        process_line("Hello world"),
        process_line("Second"),
    };
    EXPECT_EQ(want, log_lines());
    // Every line ends in CR LF, the last one included.
    EXPECT_EQ("\r\n", read_host_file().substr(read_host_file().size() - 2));
}

// A wrong signature drops only the Version line, and a module without version data also leaves the
// product name empty; either way the header has seven lines, so the logged line lands at index 7.
TEST_F(LogTest, HeaderLeavesOutTheVersionWhenItCannotBeRead) {
    host::ModuleInfo bad_signature = provider_module();
    bad_signature.path = "C:\\Other\\bad.dll";
    bad_signature.fixed.signature = 0x12345678;
    host::ModuleInfo no_version = provider_module(false);
    no_version.path = "C:\\Other\\none.dll";
    for (const auto& [module, product] : {std::pair{bad_signature, "Dorvanix Credential Provider"},
                                          std::pair{no_version, ""}}) {
        // A fresh machine and log state for each module, so that each one writes its own header.
        host::install_machine();
        diag::log_reset();
        diag::log_set_module(host::machine().register_module(module));
        diag::log_line("Line");
        const auto lines = log_lines();
        ASSERT_EQ(8u, lines.size()) << module.path;
        EXPECT_EQ(header_line(std::string("Application Name     : ") + product), lines[2]);
        EXPECT_EQ(header_line("Application Full Name: " + module.path), lines[3]);
        EXPECT_EQ(header_line("ProcessId            : 4242"), lines[4]);
        EXPECT_EQ(process_line("Line"), lines[7]);
    }
}

// A nonzero code adds " Error code: 0x<hex> (<decimal>). " and the system text: 5 gives 0x5 (5)
// and its text, 0x1234 (4660) has no text, so that line ends in the space, and code 0 adds
// nothing.
TEST_F(LogTest, ErrorLineCarriesTheCodeAndTheSystemText) {
    EXPECT_EQ(1, diag::log_error(5, "Open %s failed.", "x"));
    EXPECT_EQ(1, diag::log_error(0, "Only %d", 1));
    EXPECT_EQ(1, diag::log_error(0x1234, "No text"));
    const auto lines = log_lines();
    ASSERT_EQ(11u, lines.size());
    EXPECT_EQ(process_line("Open x failed. Error code: 0x5 (5). Access is denied."), lines[8]);
    EXPECT_EQ(process_line("Only 1"), lines[9]);
    EXPECT_EQ(process_line("No text Error code: 0x1234 (4660). "), lines[10]);
    // The composed text is written as it stands, never used as a format again.
    diag::log_error(0, "%s", "100%d");
    EXPECT_EQ(process_line("100%d"), log_lines().back());
}

// Each log_write call adds the process prefix but no line end, so two calls make one line holding
// two prefixes.
TEST_F(LogTest, LogWriteAddsNothingAtTheEnd) {
    diag::log_line("start");
    diag::log_write("a");
    diag::log_write("b%s", "\r\n");
    EXPECT_EQ(process_line("a") + process_line("b"), log_lines().back());
}

// The Debug value is read again at each call: any nonzero value, 1 or 7, writes the line, and 0
// returns 0. While the value is absent, nothing is written, not even the header, so 8 header lines
// plus 2 are expected.
TEST_F(LogTest, DebugLinesFollowTheSwitchAtEveryLine) {
    EXPECT_EQ(0, diag::debug_line("absent"));
    diag::debug_hex_dump("ab", 2, "x");
    EXPECT_FALSE(host_file_exists(default_log));  // no header either
    set_debug(1);
    EXPECT_EQ(1, diag::debug_line("on %d", 1));
    set_debug(0);
    EXPECT_EQ(0, diag::debug_line("off"));
    set_debug(7);
    EXPECT_EQ(1, diag::debug_line("on again"));
    const auto lines = log_lines();
    ASSERT_EQ(10u, lines.size());
    EXPECT_EQ(process_line("on 1"), lines[8]);
    EXPECT_EQ(process_line("on again"), lines[9]);
}

// The failed query on a missing key sets the registry helper's error to 2; logging must leave both
// that and the last error of 1234 as it found them, even though it reads the registry itself.
TEST_F(LogTest, CallersErrorStateIsUnchangedAfterEveryCall) {
    registry().set_string(platform::hkey_local_machine, "Software\\Brenhold", "Other", "x");
    set_debug(1);
    char buf[4];
    ASSERT_EQ(2u, util::reg_query_entry_value(platform::hkey_local_machine, "Software\\Nope", "X", buf, 4));
    platform::set_last_error(1234);
    const std::uint8_t bytes[3] = {1, 2, 3};
    diag::log_line("a");
    diag::log_write("b\r\n");
    diag::log_error(5, "c");
    diag::debug_line("d");
    diag::log_hex_dump(bytes, 3, "e");
    diag::debug_hex_dump(bytes, 3, "f");
    diag::log_file_path();
    EXPECT_EQ(1234u, platform::last_error());
    EXPECT_EQ(2u, util::last_registry_error());
    // Also when the line cannot be written at all (the log directory lies below a file).
    const platform::Handle blocker =
        platform::file_open("C:\\Blocker", platform::generic_write, 0, platform::open_always);
    // Once C:\Blocker is a file, the log directory below it cannot be made, so the line is lost
    // and 0 is returned.
    platform::file_close(blocker);
    set_log_path("Software\\Brenhold\\Dorvanix", "C:\\Blocker\\sub");
    platform::set_last_error(1234);
    EXPECT_EQ(0, diag::log_line("lost"));
    EXPECT_EQ(1234u, platform::last_error());
    EXPECT_EQ(2u, util::last_registry_error());
    EXPECT_TRUE(diag::error_text_is_empty());  // an open failure is silent
}

// 8 header lines and then three logged lines, 11 in all, none of them split by the long text.
TEST_F(LogTest, LongTextsAreCutAtTheirBuffersAndKeepTheLineEnd) {
    const std::string long_text(5000, 'x');
    diag::log_line("%s", long_text);
    diag::log_error(5, "%s", long_text);
    diag::log_line("after");
    const auto lines = log_lines();
    ASSERT_EQ(11u, lines.size());
    // 2047 bytes fit in the line buffer and CR LF are two of them, leaving 2045 characters with
    // the prefix.
    EXPECT_EQ(2047u - 2, lines[8].size());  // the 2048-byte line buffer, CR LF kept
    // The error message alone is cut to 1023 characters, and the code and system text are still
    // added after it.
    EXPECT_EQ(process_line(std::string(1023, 'x')) + " Error code: 0x5 (5). Access is denied.", lines[9]);
    EXPECT_EQ(process_line("after"), lines[10]);
}

// A row holds the offset in eight hex digits, sixteen bytes in hex, then the bytes as characters;
// the short last row pads three spaces per missing byte (12 missing, 36 spaces), and the dump ends
// with an empty line.
TEST_F(LogTest, HexDumpOfTwentyBytes) {
    std::uint8_t data[20];
    const char* first = "0123456789ABCDEF";
    for (int i = 0; i < 16; ++i) data[i] = static_cast<std::uint8_t>(first[i]);
    data[16] = 0x1C;
    data[17] = 0x1B;
    data[18] = 0x7F;
    data[19] = 0x7E;
    diag::log_hex_dump(data, 20, "Block ");
    const auto lines = log_lines();
    ASSERT_EQ(11u, lines.size());
    EXPECT_EQ(process_line("Block 00000000: 30 31 32 33 34 35 36 37 38 39 41 42 43 44 45 46 0123456789ABCDEF"),
              lines[8]);
    EXPECT_EQ(process_line("Block 00000010: 1C 1B 7F 7E " + std::string(36, ' ') + "\x1C..~"), lines[9]);
    EXPECT_EQ(process_line(""), lines[10]);
}

// A zero or negative length or a null pointer writes only the closing empty line; a null prefix
// leaves the row with no prefix. 8 header lines, 3 empty lines, one row and its empty line make
// 13.
TEST_F(LogTest, HexDumpOfNothingIsOneEmptyLine) {
    diag::log_hex_dump("x", 0, "L");
    diag::log_hex_dump("x", -4, "L");
    diag::log_hex_dump(nullptr, 4, "L");
    const std::uint8_t sixteen[16] = {};
    diag::log_hex_dump(sixteen, 16, nullptr);
    const auto lines = log_lines();
    ASSERT_EQ(13u, lines.size());
    for (std::size_t i = 8; i < 11; ++i) EXPECT_EQ(process_line(""), lines[i]);
    std::string zeros;
    for (int i = 0; i < 16; ++i) zeros += "00 ";
    EXPECT_EQ(process_line("00000000: " + zeros + std::string(16, '.')), lines[11]);
    EXPECT_EQ(process_line(""), lines[12]);
}

// A progress window's thread logs beside its owner's: one header for the process, and every
// other write one whole line, with the process's prefix once the header is out.
TEST_F(LogTest, TwoThreadsLoggingAtOnceWriteOneHeaderAndWholeLines) {
    // The sink is a capture-less lambda, so the state it uses is static, and the mutex keeps the
    // two threads' appends apart.
    static std::mutex guard;
    static std::vector<std::string> writes;
    writes.clear();
    diag::set_log_sink([](const char* bytes, std::size_t size) {
        const std::lock_guard<std::mutex> hold(guard);
        writes.emplace_back(bytes, size);
    });
    constexpr int lines_each = 300;
    const auto writer = [](const char* who) {
        for (int i = 0; i < lines_each; ++i) diag::log_line("%s line %d", who, i);
    };
    std::thread window(writer, "window");
    std::thread owner(writer, "owner");
    window.join();
    owner.join();
    diag::set_log_sink(nullptr);

    // One write for the whole header and one per line: 1 + 2 * 300 = 601.
    ASSERT_EQ(1u + 2 * lines_each, writes.size());
    int headers = 0;
    for (const std::string& w : writes) {
        if (w.find("ProcessId            : 4242") != std::string::npos) {
            ++headers;
            continue;
        }
        const std::size_t space = w.find(" line ");
        ASSERT_NE(std::string::npos, space) << w;
        // The text begins after the last space before " line ", at the writer's name, and the CR
        // LF is cut off so that it can be rebuilt by process_line.
        const std::size_t start = w.rfind(' ', space - 1) + 1;
        const std::string text = w.substr(start, w.size() - 2 - start);
        // Either form is accepted: the process prefix, or the header's plain stamp.
        EXPECT_TRUE(w == process_line(text) + "\r\n" || w == header_line(text) + "\r\n") << w;
    }
    EXPECT_EQ(1, headers);
}

}  // namespace
