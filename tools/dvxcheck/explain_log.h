// The log explainer: reads the module's log and tells, attempt by attempt, what happened at the
// logon screen. An attempt is one submit of the tile (GetSerialization, then Windows' answer in
// ReportResult), or a logon screen where the provider did not offer its tile at all.
//
// The log is outside input: lines of several processes interleave, a line may be cut or edited,
// a file may not be the module's log at all, and a log is appended to for the life of the
// workstation. The explainer reads it as a stream (log_reader.h) and keeps a bounded amount of it
// (explain_memory_bound below): attempts are handed on as they end, in the order they began.
// It repeats only the module's own texts (module_texts.h); any other line is counted, never shown,
// and nothing a password field carried is ever repeated. What it repeats is escaped (log_text.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "log_reader.h"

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

    // Everything but the time: two such attempts one after the other are told once, with a count.
    bool same_as(const Attempt& other) const;
};

// What the whole log held, besides its attempts.
struct LogSummary {
    std::uint64_t lines = 0;            // every line of the file
    std::uint64_t module_lines = 0;     // lines in the module's form (header and process lines)
    std::uint64_t unrecognised = 0;     // lines that are not
    std::uint64_t not_from_module = 0;  // lines in the module's form whose text is none of its texts
    std::uint64_t attempts = 0;
    std::uint64_t processes = 0;        // distinct process ids (counted up to max_counted_processes)
    bool more_processes = false;        // more distinct ids than were counted
    LogEncoding encoding = LogEncoding::ansi;
    bool cut_last_line = false;         // the last line has no line end: the log stops inside it
    bool is_module_log() const { return module_lines > 0 || lines == 0; }
};

// The bounds that keep the explainer's memory the same whatever the log's size.
inline constexpr std::size_t max_tracked_processes = 1024;  // processes with state kept at once
inline constexpr std::size_t max_waiting_attempts = 1024;   // ended attempts held for an earlier one
inline constexpr std::size_t max_counted_processes = 65536; // distinct ids counted, then "or more"
inline constexpr std::size_t max_last_attempts = 1000;      // the largest --last N
inline constexpr std::size_t max_account_text = 256;        // an account name as the log gives it
// The longest text of a log line the report repeats; longer ones are cut (the module's own
// lines hold at most 2048 bytes).
inline constexpr std::size_t max_repeated_text = 2048;
// What the explainer keeps of the log at most, in bytes, whatever the log's size: the line being
// read, the state of each tracked process, the attempts waiting and those kept for --last.
inline constexpr std::size_t explain_memory_bound = 32u << 20;

// A point in time as the log's stamps give it ("MM/dd/yy HH:mm:ss"), as one comparable number
// yyyymmddhhmmss (the two-digit year taken as 20yy). 0 when `stamp` is not a stamp.
std::uint64_t stamp_time(std::string_view stamp);
// --since's date: "YYYY-MM-DD", optionally with " HH:MM[:SS]" or "THH:MM[:SS]"; 0 when malformed.
std::uint64_t since_time(std::string_view date);

struct ExplainOptions {
    std::uint64_t since = 0;   // only attempts that began at or after this time (stamp_time)
    std::size_t last = 0;      // only the last N attempts (0: all)
};

// Explains a log handed in piece by piece; attempts go to `attempt` as they end, in the order they
// began, each with its number in the log.
class LogExplainer {
public:
    using AttemptHandler = std::function<void(std::uint64_t number, const Attempt&)>;
    explicit LogExplainer(AttemptHandler attempt);
    ~LogExplainer();

    void feed(std::string_view bytes);
    LogSummary finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Writes the report: one block per attempt (attempts that repeat the one before, apart from their
// time, as a count on it), then the summary. With options, only the attempts they pick.
class ReportWriter {
public:
    ReportWriter(std::ostream& out, ExplainOptions options);
    void attempt(std::uint64_t number, const Attempt& a);
    void finish(const LogSummary& summary);

private:
    void print(std::uint64_t number, const Attempt& a);
    void flush_repeat();

    std::ostream& out_;
    ExplainOptions options_;
    std::deque<std::pair<std::uint64_t, Attempt>> last_;
    std::optional<std::pair<std::uint64_t, Attempt>> held_;  // the block printed last
    std::uint64_t repeats_ = 0;
    std::string repeat_until_;
    std::uint64_t shown_ = 0;
};

// A log held in memory, with every attempt kept (tests, the fuzz harness).
struct Explanation {
    std::vector<Attempt> attempts;
    LogSummary summary;
    bool is_module_log() const { return summary.is_module_log(); }
};
Explanation explain_log(std::string_view log);
// The report as text: one block per attempt, then a summary line.
std::string render_explanation(const Explanation& explanation, ExplainOptions options = {});

}  // namespace dvxcheck
