// cpsim: stands in for Windows' logon user interface. It loads the provider module on a
// simulated machine kept in a folder, plays what a person does at the logon screen, hands the
// tile's credential to a simulated Windows and shows what the person would see.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "demo_machine.h"
#include "demo_story.h"
#include "dialog_view.h"
#include "logon_screen.h"
#include "lsa/account_database.h"
#include "lsa/secret_wipe.h"
#include "machine_folder.h"
#include "machine_report.h"
#include "options.h"
#include "script.h"
#include "system_port.h"
#include "text_lines.h"

namespace cpsim {

namespace {

std::uintmax_t file_size(const std::string& path) {
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    return f ? static_cast<std::uintmax_t>(f.tellg()) : 0;
}

void print_log_lines(const std::string& path, std::uintmax_t from, bool show) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return;
    f.seekg(static_cast<std::streamoff>(from));
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::size_t lines = 0;
    for (char c : text) lines += c == '\n';
    if (!show) {
        if (lines) std::printf("\nThe module wrote %zu lines to its log (C:\\RirudEzu.txt); --log shows them.\n", lines);
        return;
    }
    std::printf("\nNew lines in the log (C:\\RirudEzu.txt):\n");
    for (const std::string& line : split_lines(text)) std::printf("  %s\n", line.c_str());
}

RunMachine run_machine_of(const Options& o) {
    return RunMachine{o.folder, o.choices, o.finger, o.token_steps, o.clock_s};
}

int machine_error(const std::string& e) {
    std::fprintf(stderr, "cpsim: %s\n", e.c_str());
    return exit_machine_folder;
}

void print_lsa_accounts(const std::string& folder) {
    dvx::sim::lsa::AccountDatabase db(folder + "/accounts.txt");
    std::string error;
    db.load(&error);
    std::printf("Windows accounts: %s\n", db.accounts().empty() ? "none (cpsim account add NAME --password PW)" : "");
    for (const auto& a : db.accounts())
        std::printf("  %s%s%s%s%s\n", a.domain.empty() ? "" : (a.domain + "\\").c_str(), a.user.c_str(),
                    a.disabled ? "  (disabled)" : "", a.expired ? "  (password expired)" : "",
                    a.must_change ? "  (must change the password)" : "");
}

// The machine as it is, read from a copy of its folder so that nothing the product's code does
// while reading reaches the machine or its log. token_as_left: right after a run, the token as
// that run left it (a token lives for one run; a later report reads a new one). run_choices:
// the command line's machine options hold for this report (not after `machine set` stored them).
int report(const Options& o, bool with_machine, bool token_as_left = false, bool run_choices = true) {
    const std::string copy = copy_to_temporary(o.folder);
    if (copy.empty()) return machine_error("cannot copy " + o.folder + " to read it");
    RunMachine run = run_machine_of(o);
    if (!run_choices) run.choices = {};
    run.folder = copy;
    run.token_as_left = token_as_left;
    const std::string e = install_run_machine(run);
    if (e.empty()) {
        if (with_machine) {
            print_machine(stdout, o.folder);
            print_lsa_accounts(copy);
        }
        print_policies_and_accounts(stdout, accounts_place(run_settings()));
    }
    leave_run_machine();
    std::error_code ec;
    std::filesystem::remove_all(copy, ec);
    if (!e.empty()) return machine_error(e);
    return exit_ok;
}

int account_command(const Options& o) {
    namespace lsa = dvx::sim::lsa;
    lsa::AccountDatabase db(o.folder + "/accounts.txt");
    std::string error;
    if (!db.load(&error)) return machine_error(error);
    const std::string& name = o.arguments[1];
    lsa::Account* a = db.find(name);
    if (o.arguments[0] == "add") {
        std::u16string password = lsa::to_utf16(o.account_password);
        const bool ok = db.put(name, password, &error, &a);
        lsa::wipe(password);
        if (!ok) {
            std::fprintf(stderr, "cpsim: %s\n", error.c_str());
            return exit_usage;
        }
    } else if (!a) {
        std::fprintf(stderr, "cpsim: there is no account %s (cpsim account add)\n", name.c_str());
        return exit_usage;
    } else if (o.password_given) {
        std::u16string password = lsa::to_utf16(o.account_password);
        lsa::AccountDatabase::set_password(*a, password);
        lsa::wipe(password);
    }
    for (const auto& [flag, on] : o.account_flags) {
        if (flag == "disabled") a->disabled = on;
        if (flag == "expired") a->expired = on;
        if (flag == "must-change") a->must_change = on;
    }
    std::filesystem::create_directories(o.folder);
    if (!db.save(&error)) return machine_error(error);
    std::printf("Windows account %s %s.\n", name.c_str(), o.arguments[0] == "add" ? "added" : "changed");
    print_lsa_accounts(o.folder);
    return exit_ok;
}

int machine_command(const Options& o) {
    const std::string& what = o.arguments[0];
    if (what == "reset") {
        if (std::string e = reset_machine_folder(o.folder); !e.empty()) return machine_error(e);
        std::printf("The machine in %s is reset: a run starts it afresh with the defaults.\n", o.folder.c_str());
        return exit_ok;
    }
    if (what == "set") {
        std::filesystem::create_directories(o.folder);
        if (std::string e = store_machine_choices(o.folder, o.choices); !e.empty()) return machine_error(e);
        std::printf("Stored in %s.\n", o.folder.c_str());
        return report(o, true, false, false);  // the choices are the machine's own now
    }
    return report(o, true);
}

int remember_command(const Options& o) {
    if (std::string e = install_run_machine(run_machine_of(o)); !e.empty()) return machine_error(e);
    std::string error;
    if (!remember_account(o.arguments[0], o.arguments[1], &error)) return machine_error(error);
    if (std::string e = finish_run_machine(); !e.empty()) return machine_error(e);
    std::printf("Remembered %s.\n", o.arguments[0].c_str());
    const std::string place = accounts_place(run_settings());
    if (place.rfind("on the token", 0) == 0)
        std::printf("Note: this edition keeps the accounts on the token, and cpsim's token lives for one run: the\n"
                    "next run starts with a new one. A script keeps its token from step to step.\n");
    print_policies_and_accounts(stdout, place);
    return exit_ok;
}

std::string read_script(const std::string& name, std::string* text) {
    if (name == "-") {
        text->assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        // A signal ends standard input early: what was read is not the whole script.
        if (interruption()) return "the script was not read to its end (" + interruption_name() + ")";
        return {};
    }
    std::ifstream f(name, std::ios::binary);
    if (!f) return "cannot read the script " + name;
    text->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return {};
}

// What the run changed so far, stored now rather than at its end, so that a run ended early
// (a signal, a crash) leaves the machine as the product left it: the Dorvanix password the
// product changed in the driver beside the Windows password the simulated Windows changed in
// accounts.txt, and the session.
std::string keep_changes_so_far(const ScriptContext& ctx) {
    if (std::string e = keep_run_changes(); !e.empty()) return e;
    return store_session(ctx.session);
}

// A person at the terminal: steps typed one by one; a mistake is reported and the session
// goes on. "type FIELD" alone asks for the text without showing it. A signal ends the session
// as quit does.
int run_interactive(ScriptContext& ctx, std::string* store_error) {
    std::printf("cpsim: you are at the logon screen. Type steps (help lists them, quit ends).\n");
    std::string line;
    for (int number = 1; !interruption(); ++number) {
        std::printf("cpsim> ");
        std::fflush(stdout);
        if (!std::getline(std::cin, line) || interruption()) break;
        if (line == "quit" || line == "exit") break;
        if (line == "help") {
            std::printf("%s", script_help);
            continue;
        }
        Step step;
        std::string error;
        if (!parse_step(line, &step, &error)) {
            std::printf("  %s\n", error.c_str());
            continue;
        }
        if (step.verb.empty()) continue;
        step.line = number;
        if (step.verb == "type" && step.words.size() == 1) {
            step.words.push_back(read_hidden("  " + step.words[0] + ": "));
            if (interruption()) {
                dvx::sim::lsa::wipe(step.words.back());
                break;
            }
        }
        ctx.script_error.clear();
        ctx.expectation_failed = false;
        const bool ran = run_step(step, ctx);
        if (step.verb == "type" && step.words.size() > 1) dvx::sim::lsa::wipe(step.words.back());
        if (std::string e = keep_changes_so_far(ctx); !e.empty()) {
            *store_error = e;
            break;
        }
        if (!ran) {
            if (!ctx.script_error.empty()) std::printf("  %s\n", ctx.script_error.c_str());
        } else if (step.verb == "type" || step.verb == "choose" || step.verb == "click" || step.verb == "check" ||
                   step.verb == "uncheck") {
            std::printf("%s", ctx.screen->render().c_str());  // the tile as it is now
        }
        std::fflush(stdout);
    }
    ctx.script_error.clear();
    ctx.expectation_failed = false;
    return script_exit_code(ctx);
}

struct RunSettings {
    bool report = true;     // the machine's policies first
    bool narrate = true;    // one line per step
    bool interactive = false;
    bool quiet_tile = false;
};

// Runs steps on the machine.
int run_steps(const Options& o, const std::vector<Step>& steps, const RunSettings& how,
              const std::function<bool()>& after = {}) {
    if (std::string e = install_dialog_view(); !e.empty()) {
        std::fprintf(stderr, "cpsim: %s\n", e.c_str());
        return exit_module;
    }
    if (how.report) {
        if (int rc = report(o, false); rc != exit_ok) return rc;
        std::printf("\n");
    }
    if (std::string e = install_run_machine(run_machine_of(o)); !e.empty()) return machine_error(e);
    const std::string log = log_file_on_host();
    const std::uintmax_t before = file_size(log);
    int rc = exit_ok;
    std::string session, store_error;
    {
        LogonScreen screen({module_path(), o.show_layout, o.show_request, o.dump_request, how.quiet_tile});
        ScriptContext ctx;
        ctx.screen = &screen;
        ctx.narrate = how.narrate;
        ctx.session = run_session();
        bool completed = true;
        for (const auto& step : steps) {
            if (interruption()) {
                completed = false;
                break;
            }
            const bool ran = run_step(step, ctx);
            store_error = keep_changes_so_far(ctx);
            if (!ran || !store_error.empty()) {
                completed = false;
                break;
            }
        }
        if (!ctx.script_error.empty()) std::printf("cpsim: the script stopped at %s\n", ctx.script_error.c_str());
        rc = how.interactive && store_error.empty() ? run_interactive(ctx, &store_error) : script_exit_code(ctx);
        if (completed && after && !after() && rc == exit_ok) rc = exit_not_as_expected;
        screen.close();
        session = ctx.session;
    }
    if (!store_error.empty()) {
        finish_run_machine();
        return machine_error(store_error);
    }
    if (std::string e = finish_run_machine(); !e.empty()) return machine_error(e);
    if (std::string e = store_session(session); !e.empty()) return machine_error(e);
    print_log_lines(log, before, o.show_log);
    return rc;
}

int reboot_command(const Options& o) {
    if (std::string e = install_run_machine(run_machine_of(o)); !e.empty()) return machine_error(e);
    reboot_machine();
    if (std::string e = finish_run_machine(); !e.empty()) return machine_error(e);
    if (std::string e = store_session(""); !e.empty()) return machine_error(e);
    std::puts("The simulated machine restarted: volatile registry keys are gone, nobody is logged on.");
    return exit_ok;
}

int lock_command(const Options& o) {
    if (std::string e = install_run_machine(run_machine_of(o)); !e.empty()) return machine_error(e);
    const std::string session = run_session();
    if (session.empty()) {
        std::fprintf(stderr, "cpsim: nobody is logged on: there is no session to lock (log on first)\n");
        return exit_not_as_expected;
    }
    std::printf("The session of %s is locked: `cpsim unlock` shows the unlock screen.\n", session.c_str());
    return exit_ok;
}

int run_demo(Options& o);

// How long a run waits for the machine folder another run holds: CPSIM_LOCK_WAIT_MS, else 30 s.
unsigned lock_wait_ms() {
    std::uint64_t ms = 30000;
    if (const char* text = std::getenv("CPSIM_LOCK_WAIT_MS")) parse_number(text, 3600000, &ms);
    return static_cast<unsigned>(ms);
}

// The folder a run made to hold it, removed again if the run ends with nothing in it.
std::string g_made_folder;

// A run that writes the machine has the folder to itself (made first where there is none yet):
// two runs at once would each write their own view of its files over the other's.
std::string hold_for_the_run(const Options& o) {
    if (std::string e = check_machine_folder_writable(o.folder); !e.empty()) return e;
    std::error_code ec;
    if (!std::filesystem::exists(o.folder, ec)) g_made_folder = o.folder;
    std::filesystem::create_directories(o.folder, ec);
    if (ec) return "cannot create the machine folder " + o.folder + ": " + ec.message();
    if (std::string e = hold_machine_folder(o.folder, "cpsim " + o.command, lock_wait_ms()); !e.empty()) return e;
    // Read again now that it is held: the run that held it may have changed its files.
    return check_machine_folder(o.folder);
}

// A run that ended before it wrote anything leaves no folder where there was none.
void forget_folder_left_empty() {
    std::error_code ec;
    if (!g_made_folder.empty() && std::filesystem::is_empty(g_made_folder, ec) && !ec)
        std::filesystem::remove(g_made_folder, ec);
}

int main_with(Options& o) {
    const std::string& c = o.command;
    if (std::string lacking = unavailable_in_this_build(o); !lacking.empty()) {
        std::fprintf(stderr, "cpsim: %s is not available in this build of cpsim\n", lacking.c_str());
        return exit_unavailable;
    }
    if (c == "demo" && !o.interactive) return run_demo(o);
    if (std::string e = check_machine_folder(o.folder); !e.empty()) return machine_error(e);
    // status and machine show read a copy of the folder: they need neither write access nor the
    // folder to themselves.
    if (c == "status" || (c == "machine" && o.arguments[0] == "show")) return report(o, true);
    // A script is read and checked before the folder is held (or made).
    std::vector<Step> steps;
    if (c == "script") {
        std::string text, error;
        if (std::string e = read_script(o.arguments[0], &text); !e.empty()) {
            std::fprintf(stderr, "cpsim: %s\n", e.c_str());
            return exit_usage;
        }
        if (!parse_script(o.arguments[0] == "-" ? "stdin" : o.arguments[0], text, &steps, &error)) {
            std::fprintf(stderr, "cpsim: %s\n", error.c_str());
            return exit_usage;
        }
    }
    if (std::string e = hold_for_the_run(o); !e.empty()) return machine_error(e);
    if (c == "machine") return machine_command(o);
    if (c == "account") return account_command(o);
    if (c == "remember") return remember_command(o);
    if (c == "reboot") return reboot_command(o);
    if (c == "lock") return lock_command(o);
    if (c == "dialog") {
        if (std::string e = install_run_machine(run_machine_of(o)); !e.empty()) return machine_error(e);
        const int rc = show_dialog(o.arguments, module_path());
        if (std::string e = finish_run_machine(); !e.empty()) return machine_error(e);
        return rc;
    }
    if (c == "script") return run_steps(o, steps, {});
    // A scenario: the logon screen in that scenario, with the tile selected.
    Step step;
    step.line = 1;
    step.verb = c;
    RunSettings how;
    how.narrate = false;
    how.interactive = o.interactive;
    if (o.interactive && c == "demo") return run_steps(o, {}, how);
    return run_steps(o, {step}, how);
}

bool holds_machine(const std::string& folder) {
    std::error_code ec;
    for (const char* name : {"registry.txt", "machine.conf", "accounts.txt"})
        if (std::filesystem::exists(folder + "/" + name, ec)) return true;
    return false;
}

// Whether the Dorvanix password follows the Windows password on this machine, and why not.
std::string in_step_reason(const Settings& machine) {
    if (passwords_kept_in_step(machine))
        return "the suite asks to keep the Dorvanix password in step with the Windows password";
    if (driver_carries_token(machine))
        return "on " + machine.at("edition") +
               " the suite does not keep the Dorvanix password in step with the Windows password";
    return "the policy does not ask to keep the Dorvanix password in step with the Windows password";
}

// The story's last check, where the edition keeps the Dorvanix password: the new Windows
// password when the machine keeps the two in step, else the password it started with.
bool check_dorvanix_password() {
    const Settings& machine = run_settings();
    const std::string where = std::string("(").append(password_place(machine)).append(")");
    const bool in_step = passwords_kept_in_step(machine);
    const bool ok = dorvanix_password_is(in_step ? demo_new_password : demo_first_password);
    if (in_step)
        std::printf("\n> The Dorvanix password %s %s.\n", where.c_str(),
                    ok ? "is now the new Windows password, kept in step" : "was NOT changed to the new Windows password");
    else
        std::printf("\n> The Dorvanix password %s %s: %s.\n", where.c_str(),
                    ok ? "stayed as it was" : "did NOT stay as it was", in_step_reason(machine).c_str());
    return ok;
}

// The demo on a fresh machine: a temporary folder of its own, or --machine naming a folder
// that holds no machine yet (it is kept, to look at afterwards).
int run_demo(Options& o) {
    if (o.folder_given && holds_machine(o.folder)) {
        std::fprintf(stderr, "cpsim: the demo runs on a fresh machine, and %s holds one (cpsim --machine %s machine reset)\n",
                     o.folder.c_str(), o.folder.c_str());
        return exit_usage;
    }
    if (std::string held = claim_fresh_machine(); !held.empty()) {
        std::fprintf(stderr, "cpsim: the demo runs on a fresh machine, and %s\n", held.c_str());
        return exit_usage;
    }
    std::string temporary;
    if (!o.folder_given) {
        temporary = make_temporary_folder("cpsim-demo-");
        if (temporary.empty()) return machine_error("cannot make a temporary machine folder");
        o.folder = temporary;
    }
    if (std::string e = check_machine_folder(o.folder); !e.empty()) return machine_error(e);
    if (std::string e = hold_for_the_run(o); !e.empty()) {
        std::error_code ec;
        if (!temporary.empty()) std::filesystem::remove_all(temporary, ec);
        return machine_error(e);
    }
    // The story's Windows account is the pre-boot user's: CORP\alice. Where the machine's session
    // keeps its own user whoever logs on (Wine's), it is that user, pre-boot user too, so that the
    // unlock, the expired password and the Dorvanix password kept in step are the same person's.
    const std::string own_user = machine_session_user();
    const std::string account = own_user.empty() ? demo_account : own_user;
    MachineChoices story;
    story.settings["policy_word"] = demo_policy_word;
    story.settings["password"] = demo_first_password;
    if (!own_user.empty()) story.settings["user"] = own_user;
    int rc = exit_ok;
    std::string e = store_machine_choices(o.folder, story);
    dvx::sim::lsa::AccountDatabase db(o.folder + "/accounts.txt");
    std::u16string password = dvx::sim::lsa::to_utf16(demo_first_password);
    if (e.empty() && (!db.load(&e) || !db.put(account, password, &e, nullptr) || !db.save(&e))) {}
    dvx::sim::lsa::wipe(password);
    // The machine the story runs on, for its first sentence; the password is not needed there.
    Settings stored;
    if (e.empty()) e = read_settings(o.folder, &stored);
    Settings machine = effective_settings(stored, o.choices);
    for (Settings* s : {&stored, &machine})
        if (auto p = s->find("password"); p != s->end()) dvx::sim::lsa::wipe(p->second);
    if (!e.empty()) {
        rc = machine_error(e);
    } else {
        std::printf("The demo machine (%s): Windows account %s; the pre-boot user %s with the same password,\n"
                    "kept %s; %s.\n",
                    machine.at("edition").c_str(), account.c_str(), machine.at("user").c_str(),
                    password_place(machine).c_str(), in_step_reason(machine).c_str());
        std::vector<Step> steps;
        parse_script("demo", demo_script_for(account), &steps, &e);
        RunSettings how;
        how.report = false;
        how.quiet_tile = !o.show_layout;
        rc = run_steps(o, steps, how, [] { return check_dorvanix_password(); });
    }
    if (rc == exit_declined)
        std::printf("\nThe story needs the Dorvanix tile, and the provider did not offer it: the demo ends here.\n");
    if (rc != exit_machine_folder && rc != exit_usage && !interruption()) {
        std::printf("\n");
        report(o, false, true);
    }
    release_fresh_machine(!temporary.empty());
    release_machine_folder();  // its lock file inside goes first: Windows removes no folder with an open file
    if (!temporary.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(temporary, ec);
    }
    return rc;
}

}  // namespace
}  // namespace cpsim

int main(int argc, char** argv) {
    cpsim::handle_interruptions();
    cpsim::Options options;
    const std::string error = cpsim::parse_options(argc, argv, &options);
    if (options.help && error.empty()) {
        cpsim::print_usage(stdout);
        return cpsim::exit_ok;
    }
    if (!error.empty()) {
        std::fprintf(stderr, "cpsim: %s\n(cpsim --help lists the commands and options)\n", error.c_str());
        return cpsim::exit_usage;
    }
    int rc = cpsim::exit_machine_folder;
    try {
        rc = cpsim::main_with(options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "cpsim: %s\n", e.what());
    }
    cpsim::release_machine_folder();
    cpsim::forget_folder_left_empty();
    if (const int signal = cpsim::interruption()) {
        std::fflush(stdout);
        std::fprintf(stderr, "cpsim: %s ended the run; what it changed up to then is stored\n",
                     cpsim::interruption_name().c_str());
        rc = 128 + signal;
    }
    dvx::sim::lsa::wipe(options.account_password);
    // `remember ACCOUNT PASSWORD` holds the password among the arguments.
    if (options.command == "remember" && options.arguments.size() > 1) dvx::sim::lsa::wipe(options.arguments[1]);
    if (auto p = options.choices.settings.find("password"); p != options.choices.settings.end())
        dvx::sim::lsa::wipe(p->second);
    return rc;
}
