// dvxcheck: the support tool of the credential provider. `dvxcheck --explain [LOG]` reads the
// module's log and tells attempt by attempt what happened at the logon screen; `dvxcheck
// --dry-run` loads the installed provider as the logon user interface would (the host build:
// on a cpsim machine folder) and tells whether a logon through it would work.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "dryrun.h"
#include "dryrun_port.h"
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
    out << "\n";
    if (dvxcheck::dryrun::available()) {
        out << "       dvxcheck --dry-run [--json] [--timeout SECONDS]";
        if (machine_folders) out << " [--machine DIR]";
        out << "\n";
    }
    out << "       dvxcheck --help\n"
           "\n"
           "  --explain [LOG]   reads the credential provider's log and prints one block per attempt\n"
           "                    at the logon screen: time, process, scenario, account, outcome, and\n"
           "                    for a failure the step that failed with its message and status.\n";
    if (machine_folders) {
        out << "                    LOG defaults to the log of the cpsim machine folder (DIR/c/rirudezu.txt).\n"
               "  --machine DIR     the cpsim machine folder (default: cpsim-machine)\n";
    } else {
        out << "                    LOG defaults to where the module writes it: RirudEzu.txt in the folder\n"
               "                    Log_Path names, else C:\\RirudEzu.txt.\n";
    }
    if (dvxcheck::dryrun::available() && machine_folders) {
        out << "  --dry-run         loads the provider on the cpsim machine folder (--machine DIR) as the\n"
               "                    logon user interface does: the class's InprocServer32 registration in the\n"
               "                    machine's HKCR (dvxcp.dll there is this build's libdvxcp.so; a machine\n"
               "                    without a registration has it in C:\\Windows\\System32, as cpsim loads\n"
               "                    it), DllGetClassObject and the class factory, in a process of its own,\n"
               "                    then the logon, unlock and change-password scenarios; one line per\n"
               "                    check, as dvxcheck.exe prints them on Windows. Unlock needs a logged-on\n"
               "                    user with a stored Windows password, so it is usually declined here.\n"
               "  --json            the same checks as JSON, for scripts\n"
               "  --timeout S       the longest wait for the provider (default 60 s)\n"
               "\n"
               "What the dry run touches: nothing. It runs on a temporary copy of the machine folder,\n"
               "installed as `cpsim status` installs it; the module's log lines and registry changes go\n"
               "to the copy, which is removed afterwards.\n";
    } else if (dvxcheck::dryrun::available()) {
        out << "  --dry-run         loads the registered provider as the logon user interface does\n"
               "                    (CoCreateInstance of its class, in a process of its own) and asks it for\n"
               "                    the logon, unlock and change-password scenarios; one line per check:\n"
               "                    registered and loadable, the security driver, the policies (from the\n"
               "                    module's log), the log file, and for each scenario whether the tile\n"
               "                    would be offered and if not why. Unlock needs a logged-on user with a\n"
               "                    stored Windows password, so it is usually declined here.\n"
               "  --json            the same checks as JSON, for scripts\n"
               "  --timeout S       the longest wait for the provider (default 60 s; a token edition waits\n"
               "                    for its token when it loads)\n"
               "\n"
               "What the dry run touches: the module appends its lines to its log, as at every logon.\n"
               "Loading it and asking it for its tiles changes values under HKLM\\Software\\Brenhold (the\n"
               "Credential Provider key and its volatile AfterReboot key, the saved usage scenario, the\n"
               "default user, the legacy values it moves at its first load) and LogonUI's\n"
               "LastLoggedOnProvider. dvxcheck reads all of HKLM\\Software\\Brenhold and that value before\n"
               "and puts back what changed, so the next logon still sees its first load after the\n"
               "restart; a logon at the same time may have its own changes there undone, so run it while\n"
               "nobody logs on. The security driver and the token are only queried.\n";
    }
    out << "\n"
           "Exit codes: 0 the log was explained; 2 a wrong command line; 3 the log cannot be read;\n"
           "4 the file is not the credential provider's log.\n";
    if (dvxcheck::dryrun::available())
        out << "--dry-run: 0 a logon through the provider would work; 2 a wrong command line;\n"
            << (machine_folders ? "3 the machine folder is missing or cannot be read;\n" : "") <<
               "5 the provider is not registered; 6 the registered module is missing or cannot be\n"
               "created; 7 it crashed or did not answer in time; 8 no security driver; 9 the provider\n"
               "declines the logon tile for another reason (policy, unknown edition); 10 the policy needs\n"
               "the finger and the fingerprint framework cannot be used.\n";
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

bool parse_seconds(std::string_view text, unsigned& seconds) {
    if (text.empty() || text.size() > 4) return false;
    unsigned v = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    if (v == 0) return false;
    seconds = v;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "--dry-run-child" && dvxcheck::dryrun::available())
        return dvxcheck::dryrun::child_main(std::string(args[1]));
    bool explain = false;
    bool dry_run = false;
    bool json = false;
    unsigned timeout = 60;
    std::string log;
    std::string machine = "cpsim-machine";
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view a = args[i];
        if (a == "--help" || a == "-h") {
            usage(std::cout);
            return explained;
        } else if (a == "--explain") {
            explain = true;
        } else if (a == "--dry-run" && dvxcheck::dryrun::available()) {
            dry_run = true;
        } else if (a == "--json" && dvxcheck::dryrun::available()) {
            json = true;
        } else if (a == "--timeout" && dvxcheck::dryrun::available()) {
            if (i + 1 >= args.size() || !parse_seconds(args[i + 1], timeout)) {
                std::cerr << "dvxcheck: --timeout takes whole seconds from 1 to 9999 (got ";
                if (i + 1 < args.size()) std::cerr << "'" << args[i + 1] << "')\n";
                else std::cerr << "nothing)\n";
                return bad_command_line;
            }
            ++i;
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
    if (dry_run && !explain) {
        std::string error;
        const dvxcheck::dryrun::Facts facts = dvxcheck::dryrun::gather(timeout, machine, &error);
        if (!error.empty()) {
            std::cerr << "dvxcheck: " << error << "\n";
            return unreadable;
        }
        const dvxcheck::dryrun::Report report = dvxcheck::dryrun::evaluate(facts);
        std::cout << (json ? dvxcheck::dryrun::render_json(report) : dvxcheck::dryrun::render_text(report));
        return report.exit_code;
    }
    if (!explain || dry_run || json) {
        usage(std::cerr);
        return bad_command_line;
    }
    if (log.empty()) log = dvxcheck::dryrun::module_log_path(machine);

    std::string content;
    if (!read_file(log, content)) {
        std::cerr << "dvxcheck: cannot read the log " << log << "\n";
        return unreadable;
    }
    const dvxcheck::Explanation e = dvxcheck::explain_log(content);
    std::cout << "The log " << log << ":\n\n" << dvxcheck::render_explanation(e);
    return e.is_module_log() ? explained : not_the_modules_log;
}
