// Several processes writing one log at once: every line arrives whole, in one piece and once,
// and each process's header block stands together before its first line.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "log_fixture.h"

using namespace dvx;
using namespace dvx::logtest;

namespace {

constexpr unsigned writers = 8;
constexpr unsigned lines_per_writer = 1000;
constexpr unsigned first_pid = 7001;

// Lines of different lengths, up to a good part of the line buffer, so that a line written in
// pieces or over another one shows.
std::string payload(unsigned pid, unsigned i) {
    return std::string(1 + (pid * 37 + i * 101) % 1500, static_cast<char>('a' + (pid + i) % 26));
}

std::string writer_text(unsigned pid, unsigned i) {
    return "writer " + std::to_string(pid) + " line " + std::to_string(i) + " " + payload(pid, i);
}

// A process of its own on the same machine folder: its own log state and process id.
[[noreturn]] void run_writer(const std::string& folder, unsigned pid, int start_fd) {
    host::MachineConfig config;
    config.folder = folder;
    config.process_id = pid;
    config.thread_id = pid + 1;
    host::install_machine(config);
    diag::log_reset();
    diag::log_set_module(host::machine().register_module(provider_module()));
    char go = 0;
    if (::read(start_fd, &go, 1) < 0) ::_exit(3);  // all start together when the pipe closes
    unsigned written = 0;
    for (unsigned i = 0; i < lines_per_writer; ++i) {
        if (diag::log_line("%s", writer_text(pid, i).c_str()) == 1) ++written;
    }
    host::uninstall_machine();
    ::_exit(written == lines_per_writer ? 0 : 1);
}

// The header block of one process, line by line, as the log writes it (stamp, two blanks).
std::vector<std::string> header_of(unsigned pid) {
    const std::string stars(78, '*');
    const std::vector<std::string> texts = {"",
                                            stars,
                                            "Application Name     : Dorvanix Credential Provider",
                                            std::string("Application Full Name: ") + module_path,
                                            "Version              : 2.1.3.4",
                                            "ProcessId            : " + std::to_string(pid),
                                            "ThreadId             : " + std::to_string(pid + 1),
                                            stars};
    std::vector<std::string> lines;
    for (const auto& t : texts) lines.push_back(std::string(stamp) + "  " + t);
    return lines;
}

// A machine folder of the test's own: the writers install their machines over it, and the copy
// of the parent's machine each of them drops on the way must not take the folder with it.
class SharedMachineFolder : public LogTest {
protected:
    void SetUp() override {
        char templ[] = "/tmp/dvxwriters.XXXXXX";
        ASSERT_NE(nullptr, ::mkdtemp(templ));
        folder = templ;
        host::MachineConfig config;
        config.folder = folder;
        host::install_machine(config);
        diag::log_reset();
    }
    void TearDown() override {
        LogTest::TearDown();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    std::string folder;
};

TEST_F(SharedMachineFolder, EightProcessesAppendingAtOnceLoseNoLineAndCutNone) {
    int start[2];
    ASSERT_EQ(0, ::pipe(start));
    std::vector<pid_t> children;
    for (unsigned w = 0; w < writers; ++w) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(start[1]);
            run_writer(folder, first_pid + w, start[0]);
        }
        children.push_back(child);
    }
    ::close(start[0]);
    ::close(start[1]);  // go
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(child, ::waitpid(child, &status, 0));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer lost lines";
    }

    const std::vector<std::string> lines = log_lines();
    std::map<unsigned, unsigned> next;  // per process: the number of its next line
    std::map<unsigned, std::size_t> header_at;
    std::size_t at = 0;
    while (at < lines.size()) {
        bool header = false;
        for (unsigned w = 0; w < writers && !header; ++w) {
            const unsigned pid = first_pid + w;
            const auto block = header_of(pid);
            if (at + block.size() > lines.size() || !std::equal(block.begin(), block.end(), lines.begin() + static_cast<std::ptrdiff_t>(at)))
                continue;
            EXPECT_FALSE(header_at.count(pid)) << "a second header of " << pid;
            EXPECT_FALSE(next.count(pid)) << "the header of " << pid << " after its lines";
            header_at[pid] = at;
            at += block.size();
            header = true;
        }
        if (header) continue;
        const std::string& line = lines[at];
        const std::size_t p = line.find("  P:");
        ASSERT_NE(std::string::npos, p) << "line " << at << " is neither a header nor a process line";
        const unsigned pid = static_cast<unsigned>(std::strtoul(line.c_str() + p + 4, nullptr, 10));
        ASSERT_TRUE(header_at.count(pid)) << "line " << at << " of " << pid << " before its header";
        const unsigned i = next[pid]++;
        ASSERT_EQ(process_line(writer_text(pid, i), pid), line) << "line " << at << " is cut or mixed";
        ++at;
    }
    EXPECT_EQ(writers, header_at.size());
    for (unsigned w = 0; w < writers; ++w) EXPECT_EQ(lines_per_writer, next[first_pid + w]);
    EXPECT_EQ(writers * (lines_per_writer + 8), lines.size());
}

}  // namespace
