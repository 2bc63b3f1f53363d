// dvxcheck: the support tool of the credential provider. `dvxcheck --explain [LOG]` reads the
// module's log and tells attempt by attempt what happened at the logon screen.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "explain_log.h"

namespace {

enum Exit : int {
    explained = 0,
    bad_command_line = 2,
    unreadable = 3,
    not_the_modules_log = 4,
};

#ifdef _WIN32
constexpr bool machine_folders = false;
#else
constexpr bool machine_folders = true;
#endif

void usage(std::ostream& out) {
    out << "usage: dvxcheck --explain [LOG]";
    if (machine_folders) out << " [--machine DIR]";
    out << "\n"
           "       dvxcheck --help\n"
           "\n"
           "  --explain [LOG]   reads the credential provider's log and prints one block per attempt\n"
           "                    at the logon screen: time, process, scenario, account, outcome, and\n"
           "                    for a failure the step that failed with its message and status.\n";
    if (machine_folders) {
        out << "                    LOG defaults to the log of the cpsim machine folder (DIR/c/rirudezu.txt).\n"
               "  --machine DIR     the cpsim machine folder (default: cpsim-machine)\n";
    } else {
        out << "                    LOG defaults to C:\\RirudEzu.txt.\n";
    }
    out << "\n"
           "Exit codes: 0 the log was explained; 2 a wrong command line; 3 the log cannot be read;\n"
           "4 the file is not the credential provider's log.\n";
}

bool read_file(const std::string& path, std::string& content) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::vector<char> chunk(1 << 16);
    while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
        content.append(chunk.data(), static_cast<std::size_t>(in.gcount()));
    }
    return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    bool explain = false;
    std::string log;
    std::string machine = "cpsim-machine";
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view a = args[i];
        if (a == "--help" || a == "-h") {
            usage(std::cout);
            return explained;
        } else if (a == "--explain") {
            explain = true;
        } else if (a == "--machine" && machine_folders && i + 1 < args.size()) {
            machine = std::string(args[++i]);
        } else if (explain && log.empty() && !a.empty() && a.front() != '-') {
            log = std::string(a);
        } else {
            std::cerr << "dvxcheck: unexpected argument '" << a << "'\n";
            usage(std::cerr);
            return bad_command_line;
        }
    }
    if (!explain) {
        usage(std::cerr);
        return bad_command_line;
    }
    if (log.empty()) log = machine_folders ? machine + "/c/rirudezu.txt" : "C:\\RirudEzu.txt";

    std::string content;
    if (!read_file(log, content)) {
        std::cerr << "dvxcheck: cannot read the log " << log << "\n";
        return unreadable;
    }
    const dvxcheck::Explanation e = dvxcheck::explain_log(content);
    std::cout << "The log " << log << ":\n\n" << dvxcheck::render_explanation(e);
    return e.is_module_log() ? explained : not_the_modules_log;
}
