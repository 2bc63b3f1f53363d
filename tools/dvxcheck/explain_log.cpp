#include "explain_log.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>

#include "decline_reasons.h"
#include "log_line.h"

namespace dvxcheck {
namespace {

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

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

std::string cut(std::string_view text) { return std::string(text.substr(0, max_repeated_text)); }

enum class Phase { none, serializing, serialized, reporting };

struct ProcessState {
    std::uint32_t scenario = 0;
    bool scenario_just_set = false;   // between SetUsageScenario and the tile: a refusal may follow
    std::string scenario_time;
    std::string default_user;
    std::optional<std::size_t> open;  // the attempt under way
    Phase phase = Phase::none;
    std::optional<std::uint32_t> response;  // "*pcpgsr = %lu"
};

class Explainer {
public:
    explicit Explainer(Explanation& out) : out_(out) {}

    void line(const LogLine& l) {
        ProcessState& p = processes_[l.process];
        const std::string_view t = l.text;
        std::string_view v;
        if (t == "Dll process attached." || t == "Dll process detached.") {
            close(p);
            p = ProcessState{};
        } else if (value_after(t, "Provider::SetUsageScenario(cpus: ", v)) {
            close(p);
            if (!v.empty() && v.back() == ')') v.remove_suffix(1);
            p.scenario = 0;
            parse_decimal(v, p.scenario);
            p.scenario_just_set = true;
            p.scenario_time = std::string(l.stamp);
        } else if (p.scenario_just_set && decline_reason(t)) {
            Attempt a = begin(p.scenario_time, l.process, p.scenario);
            a.outcome = Outcome::declined;
            a.step = "SetUsageScenario: the provider offers no tile";
            a.message = cut(t);
            out_.attempts.push_back(std::move(a));
            p.scenario_just_set = false;
        } else if (t == "Credential::MyCredential()") {
            p.scenario_just_set = false;
        } else if (value_after(t, "Default user: ", v) || value_after(t, "Default user from registry: ", v) ||
                   value_after(t, "default_user: ", v)) {
            if (!v.empty()) p.default_user = cut(v);
        } else if (t == "Credential::GetSerialization()") {
            close(p);
            p.open = out_.attempts.size();
            out_.attempts.push_back(begin(std::string(l.stamp), l.process, p.scenario));
            p.phase = Phase::serializing;
            p.response.reset();
        } else if (t == "Credential::ReportResult()") {
            if (!p.open || p.phase != Phase::serialized) {
                // The submit is not in the log (it began before the log's first line, or
                // its end was lost): the answer still makes an attempt of its own.
                close(p);
                p.open = out_.attempts.size();
                out_.attempts.push_back(begin(std::string(l.stamp), l.process, p.scenario));
            } else {
                // What went wrong on the way to a credential that was handed over anyway is
                // not why Windows refused it: the answer brings its own reasons.
                Attempt& a = out_.attempts[*p.open];
                a.step.clear();
                a.message.clear();
                a.status.reset();
            }
            p.phase = Phase::reporting;
        } else if (p.open) {
            within_attempt(p, out_.attempts[*p.open], t);
        }
    }

    void finish() {
        for (auto& [id, p] : processes_) close(p);
    }

private:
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
        if (t == "Logon->Change password" || t == "ReportResult->Logon->Change password") {
            a.change_page = true;
        } else if (value_after(t, "Windows user: ", v) || value_after(t, "Change password for the following Windows user: ", v)) {
            if (!v.empty() && a.account.empty()) a.account = cut(v);
        } else if (p.phase == Phase::serializing) {
            serializing(p, a, t);
        } else if (p.phase == Phase::reporting) {
            if (value_after(t, "dwStatusInfo = ", v)) {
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
        if (value_after(t, "Verify password return: ", v)) {
            const std::size_t end = v.find('.');
            if (parse_hex32(v.substr(0, end), n) && n != 0) {
                a.status = n;
                if (a.step.empty()) a.step = "GetSerialization: the Dorvanix password check";
            }
        } else if (value_after(t, "*pcpgsr = ", v) && parse_decimal(v, n)) {
            p.response = n;
        } else if (value_after(t, "GetSerialization return: ", v) && parse_hex32(v, n)) {
            if (n != 0) a.hresult = n;
            p.phase = Phase::serialized;
            if (n != 0 || !p.response || *p.response != 2) close(p);
        } else if (a.message.empty() && says_why_it_failed(t)) {
            a.message = cut(t);
        }
    }

    // Ends the process's open attempt with what the log told of it.
    void close(ProcessState& p) {
        if (p.open) {
            Attempt& a = out_.attempts[*p.open];
            if (a.account.empty()) a.account = p.default_user;
            if (p.phase == Phase::reporting && a.status) {
                a.outcome = *a.status == 0 ? Outcome::succeeded : Outcome::refused;
                if (a.outcome == Outcome::refused) a.step = "ReportResult: Windows' answer";
                else a.message.clear();
            } else if (p.phase == Phase::reporting) {
                a.outcome = Outcome::no_result;
            } else if (a.hresult) {
                a.outcome = Outcome::tile_error;
                if (a.step.empty()) a.step = "GetSerialization";
            } else if (p.phase == Phase::serialized && p.response && *p.response != 2) {
                a.outcome = *p.response == 0 ? Outcome::not_finished : Outcome::no_credential;
                if (a.step.empty()) a.step = "GetSerialization";
            } else {
                a.outcome = Outcome::no_result;
                a.status.reset();
            }
            if (a.outcome == Outcome::no_result || a.outcome == Outcome::succeeded) {
                a.step.clear();
                a.message.clear();
            }
        }
        p.open.reset();
        p.phase = Phase::none;
        p.response.reset();
    }

    Explanation& out_;
    std::map<std::uint32_t, ProcessState> processes_;
};

// Control characters of a repeated text are shown as '?', so that a text can neither end the
// report's line nor move the terminal's cursor.
std::string shown(std::string_view text) {
    std::string s(text.substr(0, max_repeated_text));
    for (char& c : s) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    }
    return s;
}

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
    if (a.status && a.outcome != Outcome::succeeded) {
        out += "  status:      " + with_name(*a.status);
        if (a.substatus && *a.substatus != 0) out += ", sub-status " + with_name(*a.substatus);
        out += "\n";
    }
    if (a.hresult) out += "  result:      " + hex(*a.hresult) + "\n";
    if (!a.status_text.empty() && a.outcome == Outcome::refused) out += "  status text: " + a.status_text + "\n";
    if (a.must_change) out += "  then:        the password must change: the tile shows its change page next\n";
}

}  // namespace

Explanation explain_log(std::string_view log) {
    Explanation out;
    Explainer explainer(out);
    std::set<std::uint32_t> processes;
    while (!log.empty()) {
        const std::size_t end = log.find('\n');
        const std::string_view raw = log.substr(0, end);
        log = end == std::string_view::npos ? std::string_view{} : log.substr(end + 1);
        ++out.lines;
        const LogLine line = parse_log_line(raw);
        switch (line.kind) {
            case LineKind::blank: break;
            case LineKind::unrecognised: ++out.unrecognised; break;
            case LineKind::header: ++out.module_lines; break;
            case LineKind::process:
                ++out.module_lines;
                processes.insert(line.process);
                explainer.line(line);
                break;
        }
    }
    explainer.finish();
    out.processes = processes.size();
    return out;
}

std::string render_explanation(const Explanation& e) {
    if (!e.is_module_log()) {
        return "This is not the credential provider's log: none of its " + std::to_string(e.lines) +
               " lines has the module's form (time stamp, process, text).\n";
    }
    std::string out;
    for (std::size_t i = 0; i < e.attempts.size(); ++i) {
        render_attempt(out, i + 1, e.attempts[i]);
        out += "\n";
    }
    out += std::to_string(e.attempts.size()) + (e.attempts.size() == 1 ? " attempt" : " attempts") + " in " +
           std::to_string(e.lines) + " lines from " + std::to_string(e.processes) +
           (e.processes == 1 ? " process" : " processes") + "; " + std::to_string(e.unrecognised) +
           (e.unrecognised == 1 ? " line" : " lines") + " not in the module's form.\n";
    return out;
}

}  // namespace dvxcheck
