// The simulated machine cpsim runs on: a folder with its registry, log and driver settings.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace cpsim {

struct Options {
    std::string folder = "cpsim-machine";
    std::string command = "logon";
    int driver_choice = -1;     // 1 install the security driver, 0 remove it, -1 keep
    std::string edition;        // empty: keep the machine's
    std::string user;           // pre-boot user; empty: keep
    std::string password;       // pre-boot Dorvanix password; empty: keep
    std::string language;       // en, de, hu, ja or a language id; empty: keep
    int oem = -1;               // OEM variant byte; -1: keep
    bool debug = true;          // Debug switch of the log
    bool show_layout = false;   // list the field layout even when the provider declines
    bool command_given = false;
    std::vector<std::string> arguments;  // of the command
    int strategy = -1;          // the pre-boot user's logon strategy 1..4; -1: keep
    std::string policy_word;    // the pre-boot user's policy word; empty: keep
    std::vector<std::string> values;  // NAME=N machine values under the provider key
    bool session_given = false;
    std::string session;        // the session user (domain\user); empty: nobody
    std::string finger;         // on the fingerprint sensor: match, mismatch, cancel; empty: none
    std::map<std::string, std::string> token_steps;  // the token reader's options (token_reader.h)
};

// Installs the host machine over the folder and puts the driver simulator in place.
// Returns false with a message when the options cannot be applied.
bool prepare_machine(const Options& options, std::string* error);

// Keeps what the driver changed during the run (the Dorvanix password) for the next run.
void remember_driver_state();

// Where the log file of the machine lies on this host.
std::string log_file_on_host();

// The machine's settings as one line each, for the "status" command.
void print_machine(std::FILE* out);

}  // namespace cpsim
