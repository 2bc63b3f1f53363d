// cpsim: stands in for Windows' logon user interface. It loads the provider module on a
// simulated machine kept in a folder, runs one scenario and shows what a person at the logon
// screen would see, followed by the lines the module added to its log.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "demo_machine.h"
#include "dialog_view.h"
#include "logon_ui.h"
#include "machine_report.h"
#include "token_reader.h"
#include "platform/host/machine.h"

namespace {

void usage() {
    std::printf(
        "usage: cpsim [options] [logon | unlock | change-password | credui | reboot | status]\n"
        "       cpsim [options] remember NAME PASSWORD   (remember a Windows account, as a logon would)\n"
        "       cpsim [options] dialog NAME   (password, authenticate, change-password, new-password,\n"
        "                                      logon-as, options, accounts)\n"
        "  --machine DIR     the simulated machine's folder (default: cpsim-machine)\n"
        "  --edition NAME    the suite's edition: Software, E-Tessera, BIO, Bastion, Roamer, Unknown\n"
        "  --user ID         the user who logged on at the pre-boot stage\n"
        "  --password PW     that user's Dorvanix password\n"
        "  --no-driver       the security driver is not installed (--driver puts it back)\n"
        "  --language L      system language: en, de, hu, ja or a language id (0x040C)\n"
        "  --oem N           the OEM variant byte of the driver's boot data (1: Japanese OEM)\n"
        "  --strategy N      the pre-boot user's logon strategy: 1 manual, 2 stored credential,\n"
        "                    3 certificate, 4 certificate then credentials\n"
        "  --policy-word N   the pre-boot user's policy word (bit 11 screen lock off, bit 25\n"
        "                    password sync, bits 29-30 authentication factors)\n"
        "  --set NAME=N      a machine value under HKLM\\Software\\Brenhold\\Credential Provider\n"
        "                    (DisableSSO, DisableScreenLock, AuthenticationAfterLogOff)\n"
        "  --session USER    the user logged on in the Windows session (domain\\user; '' for none)\n"
        "  --finger F        on the fingerprint sensor: match (the enrolled finger), mismatch\n"
        "                    (another finger) or cancel (the user cancels the capture)\n"
        "  --no-debug        switch the log's debug lines off\n"
        "  --layout          list the field layout even when the provider declines\n"
        "  --answer A        answer a dialog: type:ID=TEXT, click:ID, select:ID=N, key, wait:MS, box:N\n"
        "%s"
        "With no command, cpsim runs a logon on the machine.\n",
        cpsim::token_usage);
}

bool parse(int argc, char** argv, cpsim::Options* o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](std::string* out) {
            if (i + 1 >= argc) return false;
            *out = argv[++i];
            return true;
        };
        if (a == "--machine") {
            if (!value(&o->folder)) return false;
        } else if (a == "--language") {
            if (!value(&o->language)) return false;
        } else if (a == "--edition") {
            if (!value(&o->edition)) return false;
        } else if (a == "--user") {
            if (!value(&o->user)) return false;
        } else if (a == "--password") {
            if (!value(&o->password)) return false;
        } else if (a == "--oem") {
            std::string v;
            if (!value(&v)) return false;
            o->oem = std::atoi(v.c_str());
        } else if (a == "--strategy") {
            std::string v;
            if (!value(&v)) return false;
            o->strategy = std::atoi(v.c_str());
        } else if (a == "--policy-word") {
            std::string v;
            if (!value(&v)) return false;
            o->policy_word = v;
        } else if (a == "--set") {
            std::string v;
            if (!value(&v)) return false;
            o->values.push_back(v);
        } else if (a == "--session") {
            std::string v;
            if (!value(&v)) return false;
            o->session = v;
            o->session_given = true;
        } else if (a == "--finger") {
            if (!value(&o->finger)) return false;
            if (o->finger != "match" && o->finger != "mismatch" && o->finger != "cancel") return false;
        } else if (a == "--no-driver") {
            o->driver_choice = 0;
        } else if (a == "--driver") {
            o->driver_choice = 1;
        } else if (a == "--answer") {
            std::string v;
            if (!value(&v) || !cpsim::add_dialog_answer(v)) return false;
        } else if (a == "--layout") {
            o->show_layout = true;
        } else if (a == "--no-debug") {
            o->debug = false;
        } else if (cpsim::parse_token_option(a, value, &o->token_steps)) {
        } else if (a == "-h" || a == "--help") {
            return false;
        } else if (a[0] != '-') {
            if (o->command_given)
                o->arguments.push_back(a);
            else
                o->command = a;
            o->command_given = true;
        } else {
            std::fprintf(stderr, "cpsim: unknown option %s\n", a.c_str());
            return false;
        }
    }
    return true;
}

std::uintmax_t file_size(const std::string& path) {
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    return f ? static_cast<std::uintmax_t>(f.tellg()) : 0;
}

void print_new_log_lines(const std::string& path, std::uintmax_t from) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return;
    f.seekg(static_cast<std::streamoff>(from));
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (text.empty()) return;
    std::printf("\nNew lines in the log (C:\\RirudEzu.txt):\n");
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::printf("  %s\n", line.c_str());
        start = end + 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    cpsim::Options options;
    if (!parse(argc, argv, &options)) {
        usage();
        return 1;
    }
    std::string error;
    if (!cpsim::prepare_machine(options, &error)) {
        std::fprintf(stderr, "cpsim: %s\n", error.c_str());
        return 1;
    }
    if (options.command == "reboot") {
        dvx::host::machine().reboot();
        cpsim::remember_driver_state();
        std::puts("The simulated machine restarted: volatile registry keys are gone.");
        return 0;
    }
    if (options.command == "status") {
        cpsim::print_machine(stdout);
        cpsim::print_policies_and_accounts(stdout);
        return 0;
    }
    if (options.command == "remember") {
        if (options.arguments.size() != 2) {
            usage();
            return 1;
        }
        if (!cpsim::remember_account(options.arguments[0], options.arguments[1], &error)) {
            std::fprintf(stderr, "cpsim: %s\n", error.c_str());
            return 1;
        }
        cpsim::remember_driver_state();
        std::printf("Remembered %s.\n", options.arguments[0].c_str());
        cpsim::print_policies_and_accounts(stdout);
        return 0;
    }
    if (options.command == "dialog") return cpsim::show_dialog(options.arguments);
    cpsim::install_dialog_view();
    std::uint32_t cpus = 0;
    if (options.command == "logon") cpus = 1;
    else if (options.command == "unlock") cpus = 2;
    else if (options.command == "change-password") cpus = 3;
    else if (options.command == "credui") cpus = 4;
    else {
        std::fprintf(stderr, "cpsim: unknown command %s\n", options.command.c_str());
        usage();
        return 1;
    }
    const char* module = std::getenv("CPSIM_MODULE");
    cpsim::print_policies_and_accounts(stdout);
    std::printf("\n");
    const std::string log = cpsim::log_file_on_host();
    const std::uintmax_t before = file_size(log);
    const int rc = cpsim::run_scenario(module ? module : DVX_MODULE_PATH, cpus, options.show_layout);
    cpsim::remember_driver_state();
    print_new_log_lines(log, before);
    return rc;
}
