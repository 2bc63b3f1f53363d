// Windows' logon screen as cpsim plays it: loads the module the way the logon user interface
// does, asks the provider for its tile, shows the tile as text, passes a person's input to it
// (SetStringValue, SetComboBoxSelectedValue, CommandLinkClicked), and on submit hands the tile's
// serialization to the simulated LSA and its answer back to the tile (ReportResult).
// Its parts: provider_module.h (the module through COM), tile_fields.h (the tile's fields),
// logon_attempt.h (submit, the verdict, the outcomes).
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "logon_attempt.h"
#include "options.h"

namespace cpsim {

struct ScreenOptions {
    std::string module_path;
    bool show_layout = false;   // the layout of a declining provider
    bool show_request = false;  // the decoded request, never a password
    bool dump_request = false;  // and its bytes, the passwords' left out
    bool quiet_tile = false;    // do not print the tile after each step (the demo's own view)
    // Echo the tile's changes of its edit and password fields back to it as the logon user
    // interface does (off only with --no-echo, to compare).
    bool echo = field_echo_wanted();
};

class LogonScreen {
public:
    explicit LogonScreen(ScreenOptions options);
    ~LogonScreen();
    LogonScreen(const LogonScreen&) = delete;
    LogonScreen& operator=(const LogonScreen&) = delete;

    // Shows the screen for scenario cpus (1 logon, 2 unlock, 3 change password, 4 credential
    // prompt): loads the module, selects the tile (and logs on when the tile asks for it).
    Outcome open(std::uint32_t cpus);
    // Closes the screen and unloads the module.
    void close();
    bool is_open() const;

    // A person's input. field: the field id, or the label of a visible field (case does not
    // count; a unique beginning is enough). False with *error when the field is not there.
    bool type(const std::string& field, const std::string& text, std::string* error);
    // Whether the field is a password field (its text is never shown).
    bool is_secret(const std::string& field) const;
    bool choose(const std::string& field, const std::string& item, std::string* error);
    bool click(const std::string& field, std::string* error);
    bool check(const std::string& field, bool on, std::string* error);
    Outcome submit();

    Outcome outcome() const;
    // Whether o happened since the person's last action (a change followed by the automatic
    // logon it arms ends as logged on, and was a change too).
    bool saw(Outcome o) const;
    std::uint32_t last_status() const;
    // The account the last accepted logon was for ("DOMAIN\user"), for the session.
    const std::string& last_account() const;
    // The tile as text (also printed after each step unless quiet).
    std::string render() const;
    // A short description of why the provider declined.
    const std::string& decline_reason() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace cpsim
