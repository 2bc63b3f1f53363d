// The simulated machine cpsim runs on: a folder with its registry, log, accounts and driver
// settings. The stored machine (machine.conf and the registry) changes only through the
// product's own work during a run and through cpsim's machine commands; a scenario's machine
// options hold for that run only.
#pragma once
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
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
};

// Installs the host machine over the folder (checked before) with its driver, token and
// fingerprint simulators, applying the run's choices over the stored settings. "" or the reason.
std::string install_run_machine(const RunMachine& run);

// After a run: undoes the run's registry values, and keeps what the driver changed (the
// Dorvanix password) unless the run chose that password itself. "" or the reason.
std::string finish_run_machine();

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
// Whether the simulated driver now holds this Dorvanix password.
bool driver_password_is(const std::string& password);

// The stored settings with the defaults filled in.
Settings effective_settings(const Settings& stored, const MachineChoices& choices);

}  // namespace cpsim
