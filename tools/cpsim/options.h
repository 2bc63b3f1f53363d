// cpsim's command line: every argument is checked here, before anything touches the machine.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace cpsim {

// Exit codes a script can rely on.
enum ExitCode : int {
    exit_ok = 0,              // the scenario ended as expected (logged on, unlocked, changed)
    exit_not_as_expected = 1, // it ended otherwise (not finished, a script's expectation failed)
    exit_usage = 2,           // the command line or the script is wrong
    exit_machine_folder = 3,  // the machine folder cannot be read or written
    exit_declined = 4,        // the provider did not offer its tile
    exit_refused = 5,         // the simulated Windows refused the credential
    exit_module = 6,          // the module could not be loaded or used
    exit_unavailable = 7,     // this build cannot run the option (cpsim.exe: --clock, --language)
};

// Settings of the simulated machine, keyed as in machine.conf (driver, edition, user, password,
// language, oem, strategy, policy_word, auth_mode, fingers, session, card, debug, crypto_sub_status) plus registry
// values under the provider key. Given on a scenario's command line they hold for that run only; given to
// `cpsim machine set` they are stored.
struct MachineChoices {
    std::map<std::string, std::string> settings;
    std::map<std::string, std::uint32_t> values;  // DisableSSO, DisableScreenLock, AuthenticationAfterLogOff
    bool empty() const { return settings.empty() && values.empty(); }
};

struct Options {
    std::string folder = "cpsim-machine";
    bool folder_given = false;
    std::string command;  // empty: the demo
    std::vector<std::string> arguments;
    MachineChoices choices;
    std::string finger;                              // match, mismatch, cancel; empty: none
    std::map<std::string, std::string> token_steps;  // --insert-card-at / --remove-card-at
    std::vector<std::string> answers;                // --answer
    std::optional<std::uint64_t> clock_s;            // --clock: seconds since 1970 (UTC)
    bool show_layout = false;
    bool show_log = false;      // --log: every log line of the run, debug lines included
    bool show_request = false;  // --show-request: the decoded request (never a password)
    bool dump_request = false;  // --dump-request: its bytes too (the passwords' left out)
    bool no_echo = false;       // --no-echo: the screen does not echo the tile's field changes
    bool help = false;
    bool interactive = false;  // a person types the steps at the terminal
    // account add/set
    std::string account_password;
    bool password_given = false;
    std::map<std::string, bool> account_flags;  // disabled, expired, must-change
};

// Parses and checks the command line; "" on success, else what was wrong.
std::string parse_options(int argc, char** argv, Options* options);

// The setting names and the checks of their values, shared with the machine folder's reader.
// "" when value is valid for key, else what is wrong with it.
std::string check_setting(const std::string& key, const std::string& value);
bool is_provider_value_name(const std::string& name);
// Whether text holds a control character (below 0x20, or DEL).
bool has_control_character(const std::string& text);
bool parse_number(const std::string& text, std::uint64_t max, std::uint64_t* out);
// A piece of input as a message quotes it: 'text', or for a long text its first 60 characters
// and its length, so that a message stays readable whatever was typed.
std::string quoted(const std::string& text);

void print_usage(std::FILE* out);

// Whether the logon screen echoes the tile's field changes (not after --no-echo).
bool field_echo_wanted();

}  // namespace cpsim
