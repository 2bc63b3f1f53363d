/*
 * Turns the module's log into numbered attempts and then into a report. LogExplainer::State counts
 * each line and drops those that are cut, foreign or not from a process. It passes the rest to
 * Explainer, which keeps a small state per process and follows it through SetUsageScenario,
 * GetSerialization and ReportResult. Each attempt is registered with Attempts when it begins and
 * gets its outcome in close(). Attempts hands attempts on strictly in the order they began, so an
 * open one holds back later ones. ReportWriter filters them by since and last, folds consecutive
 * identical ones into a count, and ends with the summary.
 */
#include "explain_log.h"

#include <algorithm>
#include <array>
#include <sstream>

#include "decline_reasons.h"
#include "log_line.h"
#include "log_text.h"
#include "module_texts.h"

namespace dvxcheck {
namespace {

// substr clamps to the text's size, so a text shorter than the prefix compares unequal instead of
// throwing.
bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// ASCII only: bytes of UTF-8 sequences pass through unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Only `s` is lowered, so `word` must already be lower case; every caller here passes a lower-case
// literal. Example: "Logon FAILED" matches "fail" at index 6.
bool contains_ignoring_case(std::string_view s, std::string_view word) {
    if (word.size() > s.size()) return false;
    for (std::size_t i = 0; i + word.size() <= s.size(); ++i) {
        std::size_t j = 0;
        while (j < word.size() && lower(s[i + j]) == word[j]) ++j;
        if (j == word.size()) return true;
    }
    return false;
}

// A line that carries what a password field held, or would in a version of the module that
// wrote one: the protected password, the SSO update with its password argument, and any
// "label: value" line whose short label names a password or a secret. Such a line is never
// repeated, whatever else it says.
bool names_a_password(std::string_view text) {
    // The first ':' decides the label. "New password: x" has the label "New password" and is
    // withheld. A label holding '.' or '(' reads as code rather than a field name and is let
    // through.
    if (starts_with(text, "pwzProtectedPassword") || starts_with(text, "update_gina_data(")) return true;
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon > 48) return false;
    const std::string_view label = text.substr(0, colon);
    if (label.find_first_of(".(") != std::string_view::npos) return false;
    return contains_ignoring_case(label, "password") || contains_ignoring_case(label, "secret");
}

// A line that says why something did not work: an error line of the log ("... Error code: 0x..")
// or a line that reports a failure, a cancel or a mismatch.
bool says_why_it_failed(std::string_view text) {
    // A failing line that also names a password is never kept as an attempt's message, so the
    // password check comes first.
    if (names_a_password(text)) return false;
    return text.find(" Error code: 0x") != std::string_view::npos || contains_ignoring_case(text, "fail") ||
           contains_ignoring_case(text, "canceled") || contains_ignoring_case(text, "mismatch") ||
           starts_with(text, "Smart card verification is in progress");
}

// The status texts of the tile, by the row ReportResult logs as "dwStatusInfo".
constexpr std::array<std::string_view, 2> status_texts = {
    "The user name or password is incorrect.",
    "The account is disabled.",
};

// Leaves `value` untouched on failure. Ten digits at most fit in 64 bits without overflow, and the
// bound check then rejects "4294967296" and above.
bool parse_decimal(std::string_view text, std::uint32_t& value) {
    if (text.empty() || text.size() > 10) return false;
    std::uint64_t v = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (v > 0xFFFFFFFFu) return false;
    value = static_cast<std::uint32_t>(v);
    return true;
}

// Example: a three-byte character E2 82 AC cut after two bytes leaves ...E2 82; the loop drops 82
// and the next line drops the lead byte E2.
std::string cut(std::string_view text, std::size_t limit = max_repeated_text) {
    // Cut at a character's start, so that the text stays UTF-8.
    if (text.size() > limit) {
        text = text.substr(0, limit);
        while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.remove_suffix(1);
        if (!text.empty() && static_cast<unsigned char>(text.back()) >= 0xC0) text.remove_suffix(1);
    }
    return std::string(text);
}

// A process moves none -> serializing on GetSerialization, -> serialized on its return line, ->
// reporting on ReportResult; close() puts it back to none.
enum class Phase { none, serializing, serialized, reporting };

struct ProcessState {
    // The value from the last SetUsageScenario, 0 when its number did not parse (reported as
    // "scenario unknown").
    std::uint32_t scenario = 0;
    bool scenario_just_set = false;   // between SetUsageScenario and the tile: a refusal may follow
    // A declined attempt is stamped with this time rather than the time of the decline line.
    std::string scenario_time;
    // Used as the account of an attempt whose own lines named none.
    std::string default_user;
    std::optional<std::uint64_t> open;  // the number of the attempt under way
    Phase phase = Phase::none;
    // close() treats 2 as the response that waits for ReportResult; 0 gives not_finished, and any
    // other value gives no_credential.
    std::optional<std::uint32_t> response;  // "*pcpgsr = %lu"
};

// The attempts between their beginning and the moment they can be handed on: an attempt that
// ended waits for those that began before it.
class Attempts {
public:
    // Numbers start at 1, and the waiting attempts always hold the consecutive numbers first_ ..
    // first_ + size - 1.
    explicit Attempts(LogExplainer::AttemptHandler handler) : handler_(std::move(handler)) {}

    // The attempt's number is its position behind first_. Example: first_ = 4 with two waiting
    // gives the new attempt number 6.
    std::uint64_t begin(Attempt a) {
        waiting_.push_back({std::move(a), false});
        return first_ + waiting_.size() - 1;
    }
    // Valid only for a number still waiting; handed-on attempts are gone from the deque.
    Attempt& operator[](std::uint64_t number) { return waiting_[static_cast<std::size_t>(number - first_)].attempt; }
    // Only a run of ended attempts at the front is handed on. Example: with 1, 2 and 3 waiting,
    // end(2) hands on nothing; end(1) then hands on 1 and 2, and first_ becomes 3.
    void end(std::uint64_t number) {
        waiting_[static_cast<std::size_t>(number - first_)].ended = true;
        while (!waiting_.empty() && waiting_.front().ended) {
            handler_(first_, waiting_.front().attempt);
            waiting_.pop_front();
            ++first_;
        }
    }
    std::size_t waiting() const { return waiting_.size(); }
    std::uint64_t first() const { return first_; }
    const Attempt& front() const { return waiting_.front().attempt; }
    // The highest number given out; once all are handed on this is first_ - 1, the total number of
    // attempts.
    std::uint64_t count() const { return first_ + waiting_.size() - 1; }

private:
    struct Slot {
        Attempt attempt;
        bool ended;
    };
    LogExplainer::AttemptHandler handler_;
    std::deque<Slot> waiting_;
    std::uint64_t first_ = 1;
};

// Keeps at most one open attempt per process: every path that opens a new one closes the old one
// first.
class Explainer {
public:
    explicit Explainer(LogExplainer::AttemptHandler handler) : attempts_(std::move(handler)) {}

    void line(const LogLine& l) {
        ProcessState& p = process(l.process);
        const std::string_view t = l.text;
        std::string_view v;
        // Attach and detach start a process's state anew, but its open attempt is ended first so
        // that it is not lost.
        if (t == "Dll process attached." || t == "Dll process detached.") {
            close(p);
            p = ProcessState{};
        } else if (value_after(t, "Provider::SetUsageScenario(cpus: ", v)) {
            close(p);
            // The text ends with the call's closing parenthesis, e.g. "2)", which is dropped
            // before parsing.
            if (!v.empty() && v.back() == ')') v.remove_suffix(1);
            // Reset first because parse_decimal leaves the value unchanged on bad input.
            p.scenario = 0;
            parse_decimal(v, p.scenario);
            p.scenario_just_set = true;
            p.scenario_time = std::string(l.stamp);
        } else if (p.scenario_just_set && decline_reason(t)) {
            Attempt a = begin(p.scenario_time, l.process, p.scenario);
            a.outcome = Outcome::declined;
            a.step = "SetUsageScenario: the provider offers no tile";
            a.message = cut(t);
            // An ended attempt still waits if an earlier one is open.
            attempts_.end(attempts_.begin(std::move(a)));
            p.scenario_just_set = false;
        } else if (t == "Credential::MyCredential()") {
            p.scenario_just_set = false;
        } else if (value_after(t, "Default user: ", v) || value_after(t, "Default user from registry: ", v) ||
                   value_after(t, "default_user: ", v)) {
            if (!v.empty()) p.default_user = cut(v, max_account_text);
        } else if (t == "Credential::GetSerialization()") {
            // A submit with the previous one still open ends that one as the log left it.
            close(p);
            // A fresh submit drops any response left from before, so it cannot decide this
            // attempt.
            p.open = attempts_.begin(begin(std::string(l.stamp), l.process, p.scenario));
            p.phase = Phase::serializing;
            p.response.reset();
        } else if (t == "Credential::ReportResult()") {
            // Only a submit whose return line was seen and left the attempt open (phase
            // serialized) takes Windows' answer.
            if (!p.open || p.phase != Phase::serialized) {
                // The submit is not in the log (it began before the log's first line, or
                // its end was lost): the answer still makes an attempt of its own.
                close(p);
                p.open = attempts_.begin(begin(std::string(l.stamp), l.process, p.scenario));
            } else {
                // What went wrong on the way to a credential that was handed over anyway is
                // not why Windows refused it: the answer brings its own reasons.
                Attempt& a = attempts_[*p.open];
                a.step.clear();
                a.message.clear();
                a.status.reset();
            }
            // From here on within_attempt reads the answer's lines, until "ReportResult() ended."
            // or the next attempt closes it.
            p.phase = Phase::reporting;
        } else if (p.open) {
            // Lines of a process with nothing open carry no attempt and are ignored.
            within_attempt(p, attempts_[*p.open], t);
        }
        // Checked after every line, so the waiting attempts never exceed max_waiting_attempts.
        bound_waiting();
    }

    // Ends what is under way, in the order the attempts began.
    std::uint64_t finish() {
        while (attempts_.waiting() > 0) close(processes_.at(attempts_.front().process).state);
        return attempts_.count();
    }

private:
    struct Tracked {
        ProcessState state;
        // Position in recent_, so a process can be moved to the front in constant time.
        std::list<std::uint32_t>::iterator recent;
    };

    // The process's state; a process not seen for longest gives its place up when too many are
    // tracked (its attempt under way ends as the log left it).
    ProcessState& process(std::uint32_t id) {
        auto found = processes_.find(id);
        if (found != processes_.end()) {
            // splice only relinks the node, so the iterators stored in other entries stay valid.
            recent_.splice(recent_.begin(), recent_, found->second.recent);
            return found->second.state;
        }
        if (processes_.size() >= max_tracked_processes) {
            const std::uint32_t oldest = recent_.back();
            // Closing before erasing ends the attempt, so finish() and bound_waiting() never look
            // up a process that is gone.
            close(processes_.at(oldest).state);
            processes_.erase(oldest);
            recent_.pop_back();
        }
        recent_.push_front(id);
        return processes_.emplace(id, Tracked{ProcessState{}, recent_.begin()}).first->second.state;
    }

    // An attempt that stays open while many later ones end is ended as the log left it, so that
    // those waiting behind it stay few.
    void bound_waiting() {
        while (attempts_.waiting() > max_waiting_attempts) close(processes_.at(attempts_.front().process).state);
    }

    // Only time, process and scenario are set; the outcome stays no_result until close() decides
    // it.
    static Attempt begin(std::string time, std::uint32_t process, std::uint32_t scenario) {
        Attempt a;
        a.time = std::move(time);
        a.process = process;
        a.scenario = scenario;
        return a;
    }

    void within_attempt(ProcessState& p, Attempt& a, std::string_view t) {
        std::string_view v;
        std::uint32_t n = 0;
        // Either line sets the flag in any phase; the change page turns a success into "password
        // changed".
        if (t == "Logon->Change password" || t == "ReportResult->Logon->Change password") {
            a.change_page = true;
        } else if (value_after(t, "Windows user: ", v) || value_after(t, "Change password for the following Windows user: ", v)) {
            // The first name given wins; later ones are ignored.
            if (!v.empty() && a.account.empty()) a.account = cut(v, max_account_text);
        } else if (p.phase == Phase::serializing) {
            serializing(p, a, t);
        } else if (p.phase == Phase::reporting) {
            if (value_after(t, "dwStatusInfo = ", v)) {
                // Only the digits before the first blank are read; an index past the table leaves
                // the text empty.
                const std::size_t blank = v.find(' ');
                if (parse_decimal(v.substr(0, blank), n) && n < status_texts.size()) a.status_text = status_texts[n];
            } else if (value_after(t, "NTSTATUS Status = ", v) && parse_hex32(v, n)) {
                a.status = n;
            } else if (value_after(t, "NTSTATUS Substatus = ", v) && parse_hex32(v, n)) {
                a.substatus = n;
            } else if (t == "Password must changed: 1") {
                a.must_change = true;
            } else if (t == "Credential::ReportResult() ended.") {
                close(p);
            } else if (a.message.empty() && a.status && *a.status != 0 && says_why_it_failed(t)) {
                a.message = cut(t);
            }
        }
    }

    void serializing(ProcessState& p, Attempt& a, std::string_view t) {
        std::string_view v;
        std::uint32_t n = 0;
        // The hex value runs up to the first '.'; a zero result leaves the attempt untouched.
        if (value_after(t, "Verify password return: ", v)) {
            const std::size_t end = v.find('.');
            if (parse_hex32(v.substr(0, end), n) && n != 0) {
                a.status = n;
                // An earlier step is kept, so the first failure found names where it happened.
                if (a.step.empty()) a.step = "GetSerialization: the Dorvanix password check";
            }
        } else if (value_after(t, "*pcpgsr = ", v) && parse_decimal(v, n)) {
            p.response = n;
        } else if (value_after(t, "GetSerialization return: ", v) && parse_hex32(v, n)) {
            if (n != 0) a.hresult = n;
            p.phase = Phase::serialized;
            // Only a zero result with response 2 stays open to wait for ReportResult; every other
            // case ends the attempt here.
            if (n != 0 || !p.response || *p.response != 2) close(p);
        } else if (a.message.empty() && says_why_it_failed(t)) {
            // Lines of the serializing phase can give the message even before any status is known.
            a.message = cut(t);
        }
    }

    // Ends the process's open attempt with what the log told of it.
    void close(ProcessState& p) {
        if (p.open) {
            Attempt& a = attempts_[*p.open];
            if (a.account.empty()) a.account = p.default_user;
            // A status read in the reporting phase decides: zero is a success, anything else a
            // refusal.
            if (p.phase == Phase::reporting && a.status) {
                // Example: NTSTATUS 0xC000006A gives refused, with step "ReportResult: Windows'
                // answer".
                a.outcome = *a.status == 0 ? Outcome::succeeded : Outcome::refused;
                if (a.outcome == Outcome::refused) a.step = "ReportResult: Windows' answer";
                else a.message.clear();
            } else if (p.phase == Phase::reporting) {
                // ReportResult began but its status line never came.
                a.outcome = Outcome::no_result;
            } else if (a.hresult) {
                a.outcome = Outcome::tile_error;
                if (a.step.empty()) a.step = "GetSerialization";
            } else if (p.phase == Phase::serialized && p.response && *p.response != 2) {
                a.outcome = *p.response == 0 ? Outcome::not_finished : Outcome::no_credential;
                if (a.step.empty()) a.step = "GetSerialization";
            } else {
                a.outcome = Outcome::no_result;
                // A status from the tile's own check with no outcome after it is dropped so it is
                // not reported.
                a.status.reset();
            }
            // Neither of these outcomes shows a step or message, whatever the lines before
            // gathered.
            if (a.outcome == Outcome::no_result || a.outcome == Outcome::succeeded) {
                a.step.clear();
                a.message.clear();
            }
            attempts_.end(*p.open);
        }
        // The state is reset even with nothing open, so a stale response or phase cannot carry
        // into the next submit.
        p.open.reset();
        p.phase = Phase::none;
        p.response.reset();
    }

    Attempts attempts_;
    std::unordered_map<std::uint32_t, Tracked> processes_;
    std::list<std::uint32_t> recent_;  // the most recently seen first
};

std::string shown(std::string_view text) { return shown_text(text, max_repeated_text); }

// Always ten characters with upper-case digits. Example: 5 gives "0x00000005", and 0xC000006A
// gives "0xC000006A".
std::string hex(std::uint32_t value) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string s = "0x00000000";
    for (std::size_t i = 0; i < 8; ++i) s[9 - i] = digits[(value >> (4 * i)) & 0xF];
    return s;
}

std::string_view status_name(std::uint32_t status) {
    struct Name {
        std::uint32_t status;
        std::string_view name;
    };
    static constexpr Name names[] = {
        {0x00000000, "STATUS_SUCCESS"},
        {0xC000005E, "STATUS_NO_LOGON_SERVERS"},
        {0xC000006A, "STATUS_WRONG_PASSWORD"},
        {0xC000006D, "STATUS_LOGON_FAILURE"},
        {0xC000006E, "STATUS_ACCOUNT_RESTRICTION"},
        {0xC000006F, "STATUS_INVALID_LOGON_HOURS"},
        {0xC0000070, "STATUS_INVALID_WORKSTATION"},
        {0xC0000071, "STATUS_PASSWORD_EXPIRED"},
        {0xC0000072, "STATUS_ACCOUNT_DISABLED"},
        {0xC000015B, "STATUS_LOGON_TYPE_NOT_GRANTED"},
        {0xC0000193, "STATUS_ACCOUNT_EXPIRED"},
        {0xC0000224, "STATUS_PASSWORD_MUST_CHANGE"},
        {0xC0000234, "STATUS_ACCOUNT_LOCKED_OUT"},
    };
    for (const Name& n : names) {
        if (n.status == status) return n.name;
    }
    // An empty name tells with_name to print the hex value alone.
    return {};
}

std::string with_name(std::uint32_t status) {
    const std::string_view name = status_name(status);
    return name.empty() ? hex(status) : hex(status) + " " + std::string(name);
}

std::string_view scenario_name(std::uint32_t scenario) {
    switch (scenario) {
        case 1: return "logon";
        case 2: return "unlock";
        case 3: return "change password";
        case 4: return "credential prompt";
        case 5: return "pre-logon access";
        default: return "scenario unknown";
    }
}

// A success is named by scenario, and the change page counts as a password change even in the
// logon scenario.
std::string outcome_text(const Attempt& a) {
    switch (a.outcome) {
        case Outcome::succeeded:
            if (a.scenario == 2) return "unlocked";
            if (a.scenario == 3 || a.change_page) return "password changed";
            if (a.scenario == 1) return "logged on";
            return "accepted by Windows";
        case Outcome::refused: return "refused by Windows";
        case Outcome::not_finished: return "not finished: the tile gave no credential, the user has to act again";
        case Outcome::no_credential: return "no credential: the tile gave none";
        case Outcome::tile_error: return "the tile could not make the credential";
        case Outcome::declined: return "tile not offered: Windows shows its own sign-in";
        case Outcome::no_result: return "no outcome in the log";
    }
    return {};
}

void render_attempt(std::string& out, std::size_t number, const Attempt& a) {
    out += "Attempt " + std::to_string(number) + ": " + a.time + ", process " + std::to_string(a.process) + ", " +
           std::string(scenario_name(a.scenario)) + (a.change_page ? " (change page)" : "") + "\n";
    if (!a.account.empty()) out += "  account:     " + shown(a.account) + "\n";
    out += "  outcome:     " + outcome_text(a) + "\n";
    if (!a.step.empty()) out += "  failed at:   " + a.step + "\n";
    if (!a.message.empty()) out += "  message:     " + shown(a.message) + "\n";
    // A success shows no status, and a refusal's status also carries a non-zero sub-status.
    if (a.status && a.outcome != Outcome::succeeded) {
        out += "  status:      " + with_name(*a.status);
        if (a.substatus && *a.substatus != 0) out += ", sub-status " + with_name(*a.substatus);
        out += "\n";
    }
    if (a.hresult) out += "  result:      " + hex(*a.hresult) + "\n";
    // The tile's status text is shown only with a refusal.
    if (!a.status_text.empty() && a.outcome == Outcome::refused) out += "  status text: " + a.status_text + "\n";
    if (a.must_change) out += "  then:        the password must change: the tile shows its change page next\n";
}

void render_summary(std::ostream& out, const LogSummary& s, std::uint64_t shown_attempts, const ExplainOptions& o) {
    // The process count says "or more" once max_counted_processes distinct ids were counted.
    out << s.attempts << (s.attempts == 1 ? " attempt" : " attempts") << " in " << s.lines << " lines from "
        << s.processes << (s.more_processes ? " or more" : "") << (s.processes == 1 && !s.more_processes ? " process" : " processes")
        << "; " << s.unrecognised << (s.unrecognised == 1 ? " line" : " lines") << " not in the module's form.\n";
    if (s.not_from_module > 0)
        out << s.not_from_module << (s.not_from_module == 1 ? " line" : " lines")
            << " not from the module (in its form, but none of its texts): counted, not shown.\n";
    switch (s.encoding) {
        case LogEncoding::ansi: break;
        case LogEncoding::utf8_bom: out << "Read as UTF-8 (the file begins with a byte order mark).\n"; break;
        case LogEncoding::utf16le_bom: out << "Read as UTF-16 little endian (the file begins with a byte order mark).\n"; break;
        case LogEncoding::utf16be_bom: out << "Read as UTF-16 big endian (the file begins with a byte order mark).\n"; break;
    }
    if (s.cut_last_line)
        out << "The last line is cut: it has no line end, the log stops inside it (the copy or the writer was "
               "cut off). It is left out.\n";
    // Printed only when the report was filtered, with the number of attempts that passed.
    if (o.last > 0 || o.since > 0) {
        out << shown_attempts << " of them shown (";
        if (o.since > 0) {
            const std::string d = std::to_string(o.since);
            // The since value is yyyymmddhhmmss, so its decimal digits are sliced into fields: 0-3
            // the year, 4-5 the month, 6-7 the day, and so on. This needs a four-digit year, i.e.
            // 14 digits.
            out << "since " << d.substr(0, 4) << '-' << d.substr(4, 2) << '-' << d.substr(6, 2) << ' ' << d.substr(8, 2)
                << ':' << d.substr(10, 2) << ':' << d.substr(12, 2) << (o.last > 0 ? ", " : "");
        }
        if (o.last > 0) out << "the last " << o.last;
        out << ").\n";
    }
}

bool two_digits(std::string_view s, std::size_t at, unsigned& value) {
    // Checks the bounds first, so a short text is rejected instead of read past its end.
    if (at + 2 > s.size() || s[at] < '0' || s[at] > '9' || s[at + 1] < '0' || s[at + 1] > '9') return false;
    value = static_cast<unsigned>((s[at] - '0') * 10 + (s[at + 1] - '0'));
    return true;
}

std::uint64_t time_number(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                          unsigned second) {
    // A field out of range gives 0, the value that means "not a time". The day is checked only
    // against 31, whatever the month.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) return 0;
    // Each field takes two decimal digits, so the numbers compare in time order.
    return ((((static_cast<std::uint64_t>(year) * 100 + month) * 100 + day) * 100 + hour) * 100 + minute) * 100 +
           second;
}

}  // namespace

bool Attempt::same_as(const Attempt& o) const {
    // The time is left out, so attempts that differ only in when they happened fold into one block
    // with a count.
    return process == o.process && scenario == o.scenario && change_page == o.change_page && account == o.account &&
           outcome == o.outcome && step == o.step && message == o.message && status == o.status &&
           substatus == o.substatus && hresult == o.hresult && status_text == o.status_text &&
           must_change == o.must_change;
}

std::uint64_t stamp_time(std::string_view s) {
    unsigned month = 0, day = 0, year = 0, hour = 0, minute = 0, second = 0;
    // The fixed layout "MM/dd/yy HH:mm:ss" is exactly 17 characters, with separators at 2, 5, 8,
    // 11 and 14.
    if (s.size() != 17 || s[2] != '/' || s[5] != '/' || s[8] != ' ' || s[11] != ':' || s[14] != ':' ||
        !two_digits(s, 0, month) || !two_digits(s, 3, day) || !two_digits(s, 6, year) || !two_digits(s, 9, hour) ||
        !two_digits(s, 12, minute) || !two_digits(s, 15, second))
        return 0;
    return time_number(2000 + year, month, day, hour, minute, second);
}

std::uint64_t since_time(std::string_view s) {
    unsigned century = 0, year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // The four-digit year is read as two two-digit halves.
    if (s.size() < 10 || s[4] != '-' || s[7] != '-' || !two_digits(s, 0, century) || !two_digits(s, 2, year) ||
        !two_digits(s, 5, month) || !two_digits(s, 8, day))
        return 0;
    if (s.size() > 10) {
        // Only lengths 10, 16 and 19 are accepted: date, date with hour and minute, or date with
        // seconds.
        if ((s[10] != ' ' && s[10] != 'T') || (s.size() != 16 && s.size() != 19) || s[13] != ':' ||
            !two_digits(s, 11, hour) || !two_digits(s, 14, minute))
            return 0;
        if (s.size() == 19 && (s[16] != ':' || !two_digits(s, 17, second))) return 0;
    }
    return time_number(century * 100 + year, month, day, hour, minute, second);
}

// The explainer's state: the reader, the attempts and processes, and the counts.
struct LogExplainer::State {
    // The reader's callback captures this State; it stays valid because State lives on the heap
    // behind LogExplainer's unique_ptr and never moves.
    explicit State(AttemptHandler handler)
        : reader([this](const ReadLine& l) { line(l); }), explainer(std::move(handler)) {}

    void line(const ReadLine& read) {
        ++summary.lines;
        if (read.cut) summary.cut_last_line = true;
        // A line over the reader's limit is counted as unrecognised without being parsed.
        if (read.too_long) {
            ++summary.unrecognised;
            return;
        }
        const LogLine l = parse_log_line(read.text);
        if (l.kind == LineKind::unrecognised) {
            // A cut last line that does not parse is reported only as cut, not also as
            // unrecognised.
            if (!read.cut) ++summary.unrecognised;
            return;
        }
        // Blank lines count toward lines only, not toward module_lines.
        if (l.kind == LineKind::blank) return;
        ++summary.module_lines;
        // The last line without its end may be any part of what was written: a status cut to its
        // first digits would read as another status. It is told as cut and not read.
        if (read.cut) return;
        // An empty text passes without the module-text check.
        if (!l.text.empty() && !is_module_text(l.text)) {
            ++summary.not_from_module;
            return;
        }
        // Header lines count as module lines but carry no attempt.
        if (l.kind != LineKind::process) return;
        // Once the set is full, any id not already in it only sets the "or more" flag, so the
        // set's size stays bounded.
        if (seen.size() < max_counted_processes) seen.insert(l.process);
        else if (seen.find(l.process) == seen.end()) summary.more_processes = true;
        explainer.line(l);
    }

    LogReader reader;
    Explainer explainer;
    LogSummary summary;
    std::unordered_set<std::uint32_t> seen;
};

LogExplainer::LogExplainer(AttemptHandler attempt) : state_(std::make_unique<State>(std::move(attempt))) {}
LogExplainer::~LogExplainer() = default;

void LogExplainer::feed(std::string_view bytes) { state_->reader.feed(bytes); }

// The reader is finished before the explainer, so lines it passes on at its end are still
// explained before open attempts are closed.
LogSummary LogExplainer::finish() {
    State& s = *state_;
    s.reader.finish();
    // Every open attempt is ended and handed on here, before the summary is returned.
    s.summary.attempts = s.explainer.finish();
    s.summary.processes = s.seen.size();
    s.summary.encoding = s.reader.encoding();
    return s.summary;
}

ReportWriter::ReportWriter(std::ostream& out, ExplainOptions options) : out_(out), options_(options) {}

void ReportWriter::attempt(std::uint64_t number, const Attempt& a) {
    // With since set, an attempt whose stamp does not parse gives 0 and is left out.
    if (options_.since > 0 && stamp_time(a.time) < options_.since) return;
    // With last set, nothing is printed until finish(); the deque keeps only the newest last
    // entries.
    if (options_.last > 0) {
        last_.emplace_back(number, a);
        if (last_.size() > options_.last) last_.pop_front();
        return;
    }
    print(number, a);
}

void ReportWriter::print(std::uint64_t number, const Attempt& a) {
    // Folded repeats count as shown too.
    ++shown_;
    // A repeat must also be the very next number. Example: held 4 with one repeat (5) folds 6 but
    // not 7. A gap left by the since filter therefore starts a new block.
    if (held_ && held_->second.same_as(a) && held_->first + repeats_ + 1 == number) {
        ++repeats_;
        repeat_until_ = a.time;
        return;
    }
    flush_repeat();
    std::string block;
    render_attempt(block, static_cast<std::size_t>(number), a);
    out_ << block;
    // The block stays held so that following identical attempts fold into it, until flush_repeat
    // ends it.
    held_.emplace(number, a);
}

void ReportWriter::flush_repeat() {
    if (!held_) return;
    if (repeats_ > 0) {
        // Example: held 4 with two repeats prints "2 more times (attempts 5 to 6)".
        out_ << "  repeated:    " << repeats_ << (repeats_ == 1 ? " more time" : " more times") << " (attempt"
             << (repeats_ == 1 ? " " : "s ") << held_->first + 1;
        if (repeats_ > 1) out_ << " to " << held_->first + repeats_;
        out_ << "), the last at " << repeat_until_ << "\n";
    }
    // Each block ends with a blank line, repeated or not.
    out_ << "\n";
    held_.reset();
    repeats_ = 0;
}

void ReportWriter::finish(const LogSummary& summary) {
    // A file with lines but none in the module's form gets this one sentence, and neither attempts
    // nor a summary.
    if (!summary.is_module_log()) {
        out_ << "This is not the credential provider's log: none of its " << summary.lines
             << " lines has the module's form (time stamp, process, text).\n";
        return;
    }
    // Attempts kept for last are printed only now, after the last one is known, then the final
    // block is ended before the summary.
    for (const auto& [number, a] : last_) print(number, a);
    last_.clear();
    flush_repeat();
    render_summary(out_, summary, shown_, options_);
}

Explanation explain_log(std::string_view log) {
    Explanation out;
    // The number is not stored: attempts are handed on in the order of their numbers from 1, so
    // index i holds attempt i + 1.
    LogExplainer explainer([&](std::uint64_t, const Attempt& a) { out.attempts.push_back(a); });
    explainer.feed(log);
    out.summary = explainer.finish();
    return out;
}

std::string render_explanation(const Explanation& e, ExplainOptions options) {
    std::ostringstream out;
    ReportWriter writer(out, options);
    // Numbers are rebuilt from positions, matching those the explainer gave.
    for (std::size_t i = 0; i < e.attempts.size(); ++i) writer.attempt(i + 1, e.attempts[i]);
    writer.finish(e.summary);
    return out.str();
}

}  // namespace dvxcheck
