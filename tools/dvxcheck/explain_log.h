// The log explainer: reads the module's log and tells, attempt by attempt, what happened at the
// logon screen. An attempt is one submit of the tile (GetSerialization, then Windows' answer in
// ReportResult), or a logon screen where the provider did not offer its tile at all.
//
// The log is outside input: lines of several processes interleave, a line may be cut or edited,
// and a file may not be the module's log at all. Lines not in the module's form are counted.
// Nothing a password field carried is ever repeated: the explainer prints its own words and the
// texts of the few lines that say why an attempt failed, never a line that names a password.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dvxcheck {

enum class Outcome {
    succeeded,       // Windows accepted the credential (logged on, unlocked, password changed)
    refused,         // Windows refused it: ReportResult with a failing status
    not_finished,    // the tile gave no credential, the user has to act again
    no_credential,   // the tile gave no credential and finished
    tile_error,      // GetSerialization returned an error
    declined,        // the provider did not offer its tile
    no_result,       // the log stops (or the process moves on) before the outcome is written
};

struct Attempt {
    std::string time;                 // the stamp of the line that began the attempt
    std::uint32_t process = 0;
    std::uint32_t scenario = 0;       // the usage scenario, 1 logon .. 5 pre-logon access
    bool change_page = false;         // the logon tile's change page (an expired password)
    std::string account;              // DOMAIN\user, as the log names it; may be empty
    Outcome outcome = Outcome::no_result;
    std::string step;                 // where a failure happened
    std::string message;              // the log's line that says why
    std::optional<std::uint32_t> status;     // Windows' NTSTATUS, or the status of the tile's check
    std::optional<std::uint32_t> substatus;
    std::optional<std::uint32_t> hresult;    // GetSerialization's result when it failed
    std::string status_text;          // the status text the tile showed, when the log tells it
    bool must_change = false;         // the password must change: the change page comes next
};

struct Explanation {
    std::vector<Attempt> attempts;
    std::size_t lines = 0;            // every line of the file
    std::size_t module_lines = 0;     // lines in the module's form (header and process lines)
    std::size_t unrecognised = 0;     // lines that are not
    std::size_t processes = 0;        // distinct process ids
    bool is_module_log() const { return module_lines > 0 || lines == 0; }
};

Explanation explain_log(std::string_view log);

// The report as text: one block per attempt, then a summary line.
std::string render_explanation(const Explanation& explanation);

// The longest text of a log line the report repeats; longer ones are cut (the module's own
// lines hold at most 2048 bytes).
inline constexpr std::size_t max_repeated_text = 2048;

}  // namespace dvxcheck
