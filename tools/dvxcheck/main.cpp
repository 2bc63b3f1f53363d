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
#include "log_file.h"

namespace {

// The exit codes of --explain, as the usage lists them; --dry-run exits with its report's own code
// instead, where 11 means something else.
enum Exit : int {
    explained = 0,
    bad_command_line = 2,
    unreadable = 3,
    not_the_modules_log = 4,
    not_a_file = 11,
};

#ifdef _WIN32
// Builds other than Windows work on a cpsim machine folder: only they accept and show --machine,
// and their default log lies in that folder.
constexpr bool machine_folders = false;
#else
constexpr bool machine_folders = true;
#endif

// What it prints follows the same two switches the parser checks, dryrun::available() and
// machine_folders, so the help offers only options the build accepts. It goes to stdout for --help
// and to stderr after a command-line error.
void usage(std::ostream& out) {
    out << "usage: dvxcheck --explain [LOG] [--last N] [--since DATE]";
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
           "                    for a failure the step that failed with its message and status.\n"
           "                    Attempts that repeat the one before (all but the time) are counted\n"
           "                    on it. Only the module's own texts are repeated, escaped; other lines\n"
           "                    are counted. The log is read as it comes, in the module's code page,\n"
           "                    UTF-8 or UTF-16 (with a byte order mark), lines ending in CR LF, LF or\n"
           "                    CR; whatever its size, at most 32 MiB of it is held in memory.\n";
    if (machine_folders) {
        out << "                    LOG defaults to the log of the cpsim machine folder (DIR/c/rirudezu.txt).\n"
               "  --machine DIR     the cpsim machine folder (default: cpsim-machine)\n";
    } else {
        out << "                    LOG defaults to where the module writes it: RirudEzu.txt in the folder\n"
               "                    Log_Path names, else C:\\RirudEzu.txt.\n";
    }
    out << "  --last N          only the last N attempts (N from 1 to 1000)\n"
           "  --since DATE      only attempts from DATE on: YYYY-MM-DD [HH:MM[:SS]]\n";
    if (dvxcheck::dryrun::available() && machine_folders) {
        out << "  --dry-run         loads the provider on the cpsim machine folder (--machine DIR) as the\n"
               "                    logon user interface does: its list of providers, Disabled, the\n"
               "                    ExcludedCredentialProviders policy, the class's InprocServer32\n"
               "                    registration in the machine's HKLM\\Software\\Classes (dvxcp.dll there is\n"
               "                    this build's libdvxcp.so; a machine without any registration has it in\n"
               "                    C:\\Windows\\System32, as cpsim loads it), the file's type, then\n"
               "                    DllGetClassObject and the class factory, in a process of its own,\n"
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
        out << "  --dry-run         first reads what the logon user interface reads (its list of providers, the\n"
               "                    provider's Disabled value, the ExcludedCredentialProviders policy, the\n"
               "                    class's registration in HKLM\\SOFTWARE\\Classes and the i386 type of the\n"
               "                    file it names), then, when it would create the provider, loads it as it\n"
               "                    does (CoCreateInstance of its class, in a process of its own) and asks it for\n"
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
           "4 the file is not the credential provider's log; 11 LOG is not a file (a FIFO, a device).\n";
    // The dry run's codes are listed only in builds that have it, and 3 only where a machine
    // folder is read.
    if (dvxcheck::dryrun::available())
        out << "--dry-run: 0 a logon through the provider would work; 2 a wrong command line;\n"
            << (machine_folders ? "3 the machine folder is missing or cannot be read;\n" : "") <<
               "5 the provider is not registered; 6 the registered module is missing or cannot be\n"
               "created; 7 it crashed or did not answer in time; 8 no security driver; 9 the provider\n"
               "declines the logon tile for another reason (policy, unknown edition); 10 the policy needs\n"
               "the finger and the fingerprint framework cannot be used; 11 the provider is not in the\n"
               "logon screen's list (HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Authentication\\\n"
               "Credential Providers); 12 it is disabled there (Disabled); 13 the machine policy\n"
               "ExcludedCredentialProviders names it; 14 the registered file is not a module the logon\n"
               "screen can load (not i386, not a Windows module, or 64-bit Windows).\n";
}

// One to four plain digits, so 1 to 9999 as the error message says and v cannot overflow; no sign
// or blank is allowed, leading zeros are ("0060" is 60), and 0 is refused.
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

// The same digits as parse_seconds, then capped at dvxcheck::max_last_attempts; `count` is written
// only on success, so a refused value leaves options.last as it was.
bool parse_count(std::string_view text, std::size_t& count) {
    if (text.empty() || text.size() > 4) return false;
    std::size_t v = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<std::size_t>(c - '0');
    }
    if (v == 0 || v > dvxcheck::max_last_attempts) return false;
    count = v;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    // The dry run's child form is recognised before any other parsing and only with one or two
    // arguments after the flag; a missing second one is passed on as an empty string.
    if ((args.size() == 2 || args.size() == 3) && args[0] == "--dry-run-child" && dvxcheck::dryrun::available())
        return dvxcheck::dryrun::child_main(std::string(args[1]), args.size() == 3 ? std::string(args[2]) : std::string());
    bool explain = false;
    bool dry_run = false;
    bool json = false;
    // 60 s is the default wait the usage names for --timeout.
    unsigned timeout = 60;
    std::string log;
    std::string machine = "cpsim-machine";
    dvxcheck::ExplainOptions options;
    // Each argument goes to the first branch that matches it; a branch that takes a value skips it
    // with ++i.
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
            // A missing or refused value ends the run here, with the value quoted or "nothing".
            if (i + 1 >= args.size() || !parse_seconds(args[i + 1], timeout)) {
                std::cerr << "dvxcheck: --timeout takes whole seconds from 1 to 9999 (got ";
                if (i + 1 < args.size()) std::cerr << "'" << args[i + 1] << "')\n";
                else std::cerr << "nothing)\n";
                return bad_command_line;
            }
            ++i;
        } else if (a == "--last" && i + 1 < args.size() && parse_count(args[i + 1], options.last)) {
            ++i;
        } else if (a == "--since" && i + 1 < args.size() && (options.since = dvxcheck::since_time(args[i + 1])) != 0) {
            ++i;
        } else if (a == "--machine" && machine_folders && i + 1 < args.size()) {
            machine = std::string(args[++i]);
        } else if (explain && log.empty() && !a.empty() && a.front() != '-') {
            log = std::string(a);
        } else {
            // Also reached by --dry-run, --json and --timeout in a build without the dry run.
            std::cerr << "dvxcheck: unexpected argument '" << a << "'\n";
            usage(std::cerr);
            return bad_command_line;
        }
    }
    // Picking options without --explain are refused before any work is done, even alongside
    // --dry-run.
    if (!explain && (options.last > 0 || options.since > 0)) {
        std::cerr << "dvxcheck: --last and --since pick attempts of --explain\n";
        usage(std::cerr);
        return bad_command_line;
    }
    // The dry run runs only without --explain; an error from gather ends with 3, the code the
    // usage gives for a machine folder that is missing or cannot be read, otherwise the report
    // decides the code.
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
    // What is left is refused: neither mode, both modes, or --json with --explain; an empty
    // command line or "--explain --json" gives the usage and exit 2.
    if (!explain || dry_run || json) {
        usage(std::cerr);
        return bad_command_line;
    }
    // No LOG given: the path comes from the machine folder name, which on Windows is always its
    // default, as --machine is not accepted there.
    if (log.empty()) log = dvxcheck::dryrun::module_log_path(machine);

    std::FILE* file = nullptr;
    // Each LogFileState is handled, and each refusal exits before anything is written to stdout.
    switch (dvxcheck::open_log_file(log, file)) {
        case dvxcheck::LogFileState::opened: break;
        case dvxcheck::LogFileState::unreadable:
            std::cerr << "dvxcheck: cannot read the log " << log << "\n";
            return unreadable;
        case dvxcheck::LogFileState::not_a_file:
            std::cerr << "dvxcheck: " << log << " is not a file (a FIFO, a pipe or a device): give a copy of the log\n";
            return not_a_file;
    }
    // The heading precedes the report, since explain_file writes straight into std::cout.
    std::cout << "The log " << log << ":\n\n";
    bool read_error = false;
    const dvxcheck::LogSummary summary = dvxcheck::explain_file(file, std::cout, options, read_error);
    // Closed here: open_log_file handed the handle over and explain_file leaves it open.
    std::fclose(file);
    // Flushed before any message on stderr, so the report is out ahead of the note saying it ends
    // early.
    std::cout.flush();
    // A read error wins over the summary: a report cut short is not judged as the module's log or
    // not.
    if (read_error) {
        std::cerr << "dvxcheck: reading the log " << log << " failed part way; the report above ends there\n";
        return unreadable;
    }
    // Otherwise the summary alone decides between 0 and 4.
    return summary.is_module_log() ? explained : not_the_modules_log;
}
