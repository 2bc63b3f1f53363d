// The simulated machine cpsim runs on: a folder with its registry, log, accounts and driver
// settings. The stored machine (machine.conf and the registry) changes only through the
// product's own work during a run and through cpsim's machine commands; a scenario's machine
// options hold for that run only.
#pragma once
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "machine_folder.h"
#include "options.h"

namespace cpsim {

struct RunMachine {
    std::string folder;
    MachineChoices choices;  // for this run only
    std::string finger;
    std::map<std::string, std::string> token_steps;
    std::optional<std::uint64_t> clock_s;  // empty: the current time
    // The token as the run before left it, not a new one (a report right after that run).
    bool token_as_left = false;
};

// What both builds keep of the run under way (machine_settings.cpp): machine.conf as read, the
// settings with the run's choices and the defaults, and what the run chose for itself.
struct RunState {
    std::string folder;
    Settings stored;               // machine.conf as read
    Settings settings;             // with the run's choices and the defaults
    std::set<std::string> chosen;  // settings the run chose for itself, over the stored ones
    bool session_chosen = false;   // --session: the session is not stored afterwards
};
// Starts the run's state from the folder (checked before); "" or the reason.
std::string begin_run(const RunMachine& run);
// The run under way.
RunState& run_state();
// Forgets the run, its copies of the password wiped.
void end_run();
// How print_machine marks a setting: "  (this run only)", "" (stored) or "  (default)".
const char* setting_mark(const std::string& key);
// The Dorvanix password the driver holds as the run ends: one the product changed stays for the
// next run (machine.conf keeps it, in its protected form), unless the run chose the password
// itself. "" or why it could not be stored.
std::string keep_changed_password(const std::string& password);

// Installs the host machine over the folder (checked before) with its driver, token and
// fingerprint simulators, applying the run's choices over the stored settings. "" or the reason.
std::string install_run_machine(const RunMachine& run);

// After a run: undoes the run's registry values, and keeps what the driver changed (the
// Dorvanix password) unless the run chose that password itself. "" or the reason.
std::string finish_run_machine();

// During a run: stores what the product changed so far that outlives the run (the Dorvanix
// password it changed in the driver), as finish_run_machine does at the end. "" or the reason.
std::string keep_run_changes();

// `cpsim machine set`: stores the choices; "" or the reason.
std::string store_machine_choices(const std::string& folder, const MachineChoices& choices);

// Where the log file of the machine lies on this host.
std::string log_file_on_host();

// The machine's settings as one line each; shown_folder: the folder to name.
void print_machine(std::FILE* out, const std::string& shown_folder);

// The user logged on in the machine's Windows session ("" for nobody).
std::string run_session();
// Keeps the session for the next run (not when the run chose its session with --session).
std::string store_session(const std::string& session);
// Where the edition keeps the Dorvanix password: "in the security driver", or "on the token" (the
// card checks and changes it on "E-Tessera" and "BIO").
std::string password_place(const Settings& settings);
// Where it keeps the remembered Windows accounts: "in the registry", "on the token", "on the
// token, through the security driver", or "" (an edition without single sign-on storage).
std::string accounts_place(const Settings& settings);
// "E-Tessera" and "BIO": the token's card keeps the Dorvanix password and the accounts.
bool card_edition(const Settings& settings);
// "Bastion" and "Roamer": the security driver carries the token's commands.
bool driver_carries_token(const Settings& settings);
// Whether a change of the pre-boot user's Windows password changes the Dorvanix password too:
// the policy word asks for it (bit 25), and the edition is not "Bastion" or "Roamer", which
// never do it.
bool passwords_kept_in_step(const Settings& settings);
// The settings of the run under way.
const Settings& run_settings();
// Whether the Dorvanix password of the run under way is now this one, where the edition keeps it.
bool dorvanix_password_is(const std::string& password);

// The machine of the run under way, as cpsim's steps and the simulated Windows use it. The host
// build's is the simulated machine over the folder (demo_machine.cpp); cpsim.exe's is Wine's,
// with only the accounts file and the simulators' settings in the folder (demo_machine_win32.cpp).
// The Windows accounts file of the machine (sim/lsa's account database).
std::string accounts_file();
// The machine's computer name, the domain of its local accounts.
std::string computer_name();
// Lets ms milliseconds pass on the machine's clock; false when this machine's clock is the real
// one, which a script cannot move.
bool advance_clock(std::uint64_t ms);
// Restarts the machine (volatile registry keys go, nobody is logged on); false when it cannot.
bool reboot_machine();
// The user logged on in the machine's Windows session (empty: nobody).
void set_session_user(const std::u16string& user, const std::u16string& domain);
// Takes down what install_run_machine put up for a report (the run's machine, without finishing it).
void leave_run_machine();
// The user the machine's Windows session keeps whoever logs on ("" where the session follows
// the logons, as on the host's machine): Wine's session stays its own user.
std::string machine_session_user();
// The demo's fresh machine beyond its folder: "" when nothing outside the folder holds an earlier
// run's machine (what the demo will change there is noted, to be put back), else what holds it
// and how to clear it. The host's machine is all in its folder; cpsim.exe's registry is Wine's.
std::string claim_fresh_machine();
// After the demo: forget: it ran on a temporary folder, so what it wrote outside the folder goes
// too (cpsim.exe: the module's registry keys it made and LogonUI's value put back), else it stays
// to look at, with the folder.
void release_fresh_machine(bool forget);

// The stored settings with the defaults filled in.
Settings effective_settings(const Settings& stored, const MachineChoices& choices);

}  // namespace cpsim
