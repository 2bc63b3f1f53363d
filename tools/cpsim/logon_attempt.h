// The arrow clicked: the tile's serialization (GetSerialization) goes to the simulated Windows
// (sim/lsa), whose verdict goes back to the tile (ReportResult); and how an attempt ends.
#pragma once
#include <cstdint>
#include <string>

#include "module/com_interfaces.h"

namespace cpsim {

// How the last attempt on the screen ended.
enum class Outcome {
    shown,         // the tile is shown, nothing submitted yet
    declined,      // the provider did not offer its tile
    logged_on,     // Windows accepted a logon
    unlocked,      // Windows accepted an unlock
    changed,       // Windows changed the password
    refused,       // Windows refused the credential
    not_finished,  // the tile asked the user to act again
    failed,        // the module failed (could not be loaded, an error HRESULT)
};
const char* outcome_name(Outcome o);
int exit_code_for(Outcome o);

// What one click on the arrow came to.
struct Attempt {
    Outcome outcome = Outcome::not_finished;
    std::string status_line;     // the tile's status text with its icon, shown under its fields
    bool answered = false;       // Windows answered: status is its NTSTATUS
    std::uint32_t status = 0;
    bool accepted = false;       // Windows accepted the request: account is whose it was
    std::string account;         // "DOMAIN\user"
    bool back_to_tile = false;   // the logon user interface selects the tile again
};

class ProviderModule;

// Submits the module's tile in scenario cpus (1 logon, 2 unlock, 3 change password, 4 credential prompt),
// printing what the person sees; show_request adds the decoded request (never a password),
// dump_request its bytes (those of the passwords, protected as they are, shown as **). The tile's
// field changes during GetSerialization and ReportResult are echoed to it after each call.
Attempt submit_tile(ProviderModule& module, std::uint32_t cpus, bool show_request, bool dump_request = false);

}  // namespace cpsim
