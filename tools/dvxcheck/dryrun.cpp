/*
 * Turns facts gathered about an installed credential provider into a Report of named checks, each
 * ok, warning or failed, plus one exit code, and renders that report as text or JSON.
 * read_child_report fills Facts from the report lines of the process that loaded the module, while
 * module_lines picks that process's own lines out of the log text appended during the run.
 * evaluate runs the checks in a fixed order: the 64-bit block, registration, listing, loading,
 * driver and policies, scenarios, then the log file. Later checks run only while nothing earlier
 * has set a failing code. fail keeps only the first failing code, so the earliest failure decides
 * the exit code. logon_screen_creates reuses just the registration and listing checks on a
 * throwaway report.
 */
#include "dryrun.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "decline_reasons.h"
#include "log_line.h"

namespace dvxcheck::dryrun {

namespace {

// HRESULT values compared with create_hr and each scenario's hr; the unsigned bit pattern is cast
// so it equals an hr stored as a signed 32-bit value.
constexpr std::int32_t s_ok = 0;
constexpr std::int32_t e_notimpl = static_cast<std::int32_t>(0x80004001u);

// Always "0x" plus eight upper-case hex digits, for example 0x80004001; the 16-byte buffer holds
// those 10 characters and the terminator.
std::string hex32(std::uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(v));
    return buf;
}

// 1 to 3 are the only scenario numbers read_child_report accepts; the result is also used as the
// check's name in check_scenarios.
const char* scenario_name(std::uint32_t s) {
    switch (s) {
        case 1: return "logon";
        case 2: return "unlock";
        case 3: return "change password";
        default: return "scenario";
    }
}

// The lines that tell a policy in force (debug lines: present only while Debug is on).
constexpr std::array<std::string_view, 6> policy_lines = {
    "Password & Biometric authentication policy: ", "User policy: ", "SSO policy: ",
    "  Logon strategy is ", "For software version, screen lock policy", "Single Sign On is deactivaed",
};

// Base 0 accepts decimal, 0x-prefixed hex or 0-prefixed octal, so "0x80004001" gives 2147500033.
// Empty text, more than 20 characters, trailing characters or a leading '-' return false.
bool parse_number(std::string_view text, std::uint64_t& value) {
    if (text.empty() || text.size() > 20) return false;
    std::string s(text);
    char* end = nullptr;
    value = std::strtoull(s.c_str(), &end, 0);
    return end && *end == '\0' && s[0] != '-';
}

// Splits only on the space character: runs of spaces collapse, so "created  0x0" gives "created"
// and "0x0", while tabs stay inside a word. The views point into `line`, which must outlive them.
std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') ++i;
        std::size_t j = i;
        while (j < line.size() && line[j] != ' ') ++j;
        if (j > i) out.push_back(line.substr(i, j - i));
        i = j;
    }
    return out;
}

// Calls `each` with every line, without its '\n', and the line's byte offset in `text`. "a\nb\n"
// gives ("a", 0) and ("b", 2); a final newline adds no empty line.
template <typename Each>
void for_each_line(std::string_view text, Each each) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        each(text.substr(start, end - start), start);
        start = end + 1;
    }
}

// The texts of the loading process's own lines in the log between two sizes of the file.
std::vector<std::string> module_lines(const Facts& f, std::uint64_t from, std::uint64_t to) {
    std::vector<std::string> out;
    for_each_line(f.appended, [&](std::string_view line, std::size_t at) {
        // log_start is where the appended text begins in the log file, so `where` is the line's
        // offset in the whole file, comparable with a scenario's log_from and log_to; the range is
        // half-open.
        const std::uint64_t where = f.log_start + at;
        if (where < from || where >= to) return;
        const LogLine l = parse_log_line(line);
        // Lines written by other processes into the same log are skipped.
        if (l.kind == LineKind::process && l.process == f.child_process) out.emplace_back(l.text);
    });
    return out;
}

// The first line among `lines` that says why the provider offers no tile.
const DeclineReason* first_decline_reason(const std::vector<std::string>& lines) {
    // Lines are searched in log order, so the earliest matching reason wins.
    for (const std::string& l : lines)
        if (const DeclineReason* r = decline_reason(l)) return r;
    return nullptr;
}

// Whole-line, case-sensitive comparison; a line only containing a text does not count.
bool any_of(const std::vector<std::string>& lines, std::initializer_list<std::string_view> texts) {
    for (const std::string& l : lines)
        for (const std::string_view t : texts)
            if (l == t) return true;
    return false;
}

// Where the module keeps the remembered accounts tells the kind of edition: the token's lines
// (ordinary log lines, written with Debug off too) or the registry's.
struct EditionSigns {
    bool token = false;          // a token edition
    bool token_answered = false; // the token was read
    bool registry = false;       // the accounts were looked for in the registry
};

// A token that answered also marks the edition as a token edition, so token_answered implies
// token.
EditionSigns edition_signs(const std::vector<std::string>& lines) {
    EditionSigns e;
    e.token_answered = any_of(lines, {"Reader is powered up.", "SSO data successfully loaded from the e-tessera",
                                      "SSO data successfully loaded and verified."});
    e.token = e.token_answered || any_of(lines, {"wait_until_smart_card_is_inserted()", "SSO data from e-tessera"});
    e.registry = any_of(lines, {"Load SSO data.", "Read Credential provider data."});
    return e;
}

const ScenarioRun* scenario(const Facts& f, std::uint32_t s) {
    for (const ScenarioRun& r : f.scenarios)
        if (r.scenario == s) return &r;
    return nullptr;
}

void add(Report& r, std::string name, Level level, std::string text) {
    r.checks.push_back(Check{std::move(name), level, std::move(text)});
}

// Looks through the whole appended log. It is used only to add a hint to a timeout: a token
// edition whose token never answered.
bool waits_for_token(const Facts& f) {
    const EditionSigns e = edition_signs(module_lines(f, 0, ~std::uint64_t{0}));
    return e.token && !e.token_answered;
}

// The first failing code stays: a not_registered failure followed by an excluded one still exits
// with not_registered.
void fail(Report& r, std::string name, std::string text, int code) {
    add(r, std::move(name), Level::failed, std::move(text));
    if (r.exit_code == works) r.exit_code = code;
}

// The listing key is providers_key followed by class_id; policy lists are matched against class_id
// ignoring case.
constexpr const char* class_id = "{5B1E7C42-3A9D-4F60-8E21-C7D40A9B6F13}";
constexpr const char* providers_key = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Authentication\\Credential Providers\\";

// ASCII-only case folding; texts of different length never match.
bool same_text(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Whether the policy's list (class ids separated by commas, blanks around them allowed) names
// the provider's class id.
bool names_the_provider(std::string_view list) {
    bool named = false;
    // `start <= size` makes an empty list, or a trailing comma, yield one empty item; after the
    // last item start is size + 1 and the loop ends. For " {5B1E…} ,{x}" the first item is trimmed
    // and matches.
    for (std::size_t start = 0; start <= list.size();) {
        std::size_t end = list.find(',', start);
        if (end == std::string_view::npos) end = list.size();
        std::string_view item = list.substr(start, end - start);
        while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
        // Every item is visited; the result is true if any item matches.
        named = named || same_text(item, class_id);
        start = end + 1;
    }
    return named;
}

// The class's registration in the machine's classes and the file it names; false when the
// provider cannot be loaded from it.
bool check_registration(const Facts& f, Report& r) {
    bool usable = true;
    // Both registration failures end this check early, because there is no usable file to
    // type-check.
    if (f.registration == Registration::not_registered) {
        fail(r, "registered",
             std::string("the provider's class is not registered (no InprocServer32 path under HKLM\\SOFTWARE\\Classes\\CLSID\\") +
                 class_id + ", the machine's classes the logon screen reads)",
             not_registered);
        usable = false;
    } else if (f.registration == Registration::file_missing) {
        fail(r, "registered", "the registration names " + f.module_path + ", which does not exist", cannot_load);
        usable = false;
    } else {
        const std::string model =
            f.threading_model.empty() ? "no ThreadingModel" : "ThreadingModel " + f.threading_model;
        // Only Apartment or Both is ok; a missing or different ThreadingModel is a warning, not a
        // failure.
        add(r, "registered", f.threading_model == "Apartment" || f.threading_model == "Both" ? Level::ok : Level::warning,
            f.module_path + " (" + model + ")");
    }
    // A per-user registration is reported whatever the machine's registration shows.
    if (!f.user_module_path.empty())
        add(r, "registered", Level::warning,
            "this user's own registration (HKCU\\Software\\Classes) names " + f.user_module_path +
                ": the logon screen does not see it (it reads the machine's classes)");
    if (!usable) return false;
    // A file that cannot be read only warns and still counts as usable; only a type that does not
    // fit fails.
    if (!f.module_type.read) {
        add(r, "module type", Level::warning, "not checked: the file cannot be read");
    } else if (f.module_type.fits) {
        add(r, "module type", Level::ok, f.module_type.text);
    } else {
        fail(r, "module type", f.module_type.text + ": the logon screen cannot load it", wrong_module);
        return false;
    }
    return true;
}

// What the logon screen reads before it creates any provider: its list, the provider's
// Disabled value there, and the policy that leaves providers out. Each reason is its own line.
void check_listing(const Facts& f, Report& r) {
    const Listing& l = f.listing;
    const std::string key = providers_key + std::string(class_id);
    // Disabled is examined only when the key exists; exclusions are checked in either case.
    if (!l.listed) {
        fail(r, "listed", "no key " + key + ": the logon screen creates only the providers listed there", not_listed);
    } else {
        add(r, "listed", Level::ok, key);
        if (!l.disabled_set) {
            add(r, "enabled", Level::ok, "no Disabled value");
        } else if (l.disabled_type != 4) {
            add(r, "enabled", Level::warning,
                "Disabled is not a 4-byte number (registry type " + std::to_string(l.disabled_type) +
                    "): read as not set; make it a 4-byte number or remove it");
        } else if (l.disabled == 0) {
            add(r, "enabled", Level::ok, "Disabled = 0");
        } else {
            fail(r, "enabled",
                 "Disabled = " + std::to_string(l.disabled) + " under " + key + ": the logon screen skips the provider",
                 disabled);
        }
    }
    bool named = false;
    // Each exclusion that names the class id adds its own failed line.
    for (const Exclusion& e : l.exclusions) {
        if (!names_the_provider(e.text)) continue;
        named = true;
        fail(r, "excluded providers",
             "the machine policy ExcludedCredentialProviders (HKLM\\" + e.key + ") names " + class_id +
                 ": the logon screen leaves the provider out",
             excluded);
    }
    // The ok line appears only when no exclusion named the provider.
    if (named) return;
    add(r, "excluded providers", Level::ok,
        l.exclusions.empty() ? "the machine policy ExcludedCredentialProviders is not set"
                             : "the machine policy ExcludedCredentialProviders does not name the provider");
}

// Creation; false when the run cannot go on.
bool check_loading(const Facts& f, Report& r) {
    // A reason found before any loading attempt takes precedence over how the child ended.
    if (!f.not_loadable_here.empty()) {
        fail(r, "loadable", f.not_loadable_here, cannot_load);
        return false;
    }
    // These branches assign exit_code directly; evaluate calls this only while the code is still
    // works.
    switch (f.child) {
        case ChildEnd::not_started:
            add(r, "loadable", Level::failed, "the process that loads the provider could not be started");
            r.exit_code = cannot_load;
            return false;
        case ChildEnd::timed_out:
            add(r, "loadable", Level::failed,
                "the provider did not answer within " + std::to_string(f.timeout_seconds) + " s (at: " +
                    (f.last_step.empty() ? "start" : f.last_step) + "); its process was ended" +
                    (waits_for_token(f) ? ": a token edition waiting for its token (none in the reader?)" : ""));
            r.exit_code = crashed;
            return false;
        case ChildEnd::crashed:
            add(r, "loadable", Level::failed,
                "the provider crashed (" + f.crash_kind + " " +
                    (f.crash_kind == "signal" ? std::to_string(f.child_code) : hex32(f.child_code)) + ") at: " +
                    (f.last_step.empty() ? "start" : f.last_step));
            r.exit_code = crashed;
            return false;
        case ChildEnd::finished: break;
    }
    // A child that finished without reporting "created", or that reported a non-zero hr, both fail
    // here.
    if (!f.create_reported || f.create_hr != s_ok) {
        add(r, "loadable", Level::failed,
            f.create_reported ? f.creation + " answered " + hex32(static_cast<std::uint32_t>(f.create_hr))
                              : "the loading process ended (exit code " + std::to_string(f.child_code) +
                                    ") before the provider was created");
        r.exit_code = cannot_load;
        return false;
    }
    add(r, "loadable", Level::ok, f.creation + " created the provider");
    return true;
}

// The generation, as the loading process's own query of the driver found it.
void check_generation(const Facts& f, Report& r) {
    // read_child_report accepts only generations 0, 4 and 5, so 0 reaches the last branch.
    if (!f.generation_reported) {
        add(r, "driver generation", Level::warning, "not asked (the loading process ended before)");
    } else if (f.generation == 5) {
        add(r, "driver generation", Level::ok, "generation 5 (names the pre-boot user)");
    } else if (f.generation == 4) {
        add(r, "driver generation", Level::ok, "generation 4");
    } else {
        // The query answers 0xFFFFFFFF when the driver's device does not open; anything else
        // is the driver's own failure.
        const bool no_device = f.generation_status == 0xFFFFFFFFu;
        std::string text = "cannot tell: " + std::string(no_device ? "dvxcheck's own query found no device of the security driver"
                                                                    : "the driver's answer to the query was a failure") +
                           " (" + hex32(f.generation_status) + ")";
        // The provider did reach a driver (this check follows its "present and answering"):
        // one that only the loaded module sees, as the test-only dvxcp_sim.dll carries its
        // simulated driver inside.
        if (no_device) text += "; the provider reached one that dvxcheck's process does not see (as with the test-only dvxcp_sim.dll, which carries its driver inside)";
        add(r, "driver generation", Level::warning, text);
    }
}

// The fingerprint framework, where the factors in force include the finger.
void check_fingerprint_framework(const Facts& f, Report& r) {
    const char* name = "fingerprint framework";
    // No line at all: check_generation already reported that the process ended.
    if (!f.generation_reported) return;  // the generation line already says the process ended
    if (!f.factors_reported) {
        add(r, name, Level::warning, "not checked: without the driver's answer the policy in force cannot be read");
    } else if (!f.biometric) {
        add(r, name, Level::ok, "not needed by the policy");
    } else if (!f.framework_reported) {
        add(r, name, Level::warning, "not checked (the loading process ended before)");
    } else if (f.framework_status == 0 && f.framework_step == "ok") {
        add(r, name, Level::ok, "bioapi100.dll loaded; its sensor module loaded, attached and detached as the module does");
    } else {
        if (f.framework_step == "load bioapi100.dll") {
            add(r, name, Level::failed, "bioapi100.dll cannot be loaded with all its entry points (error " +
                                            std::to_string(f.framework_status) + ")");
        } else {
            add(r, name, Level::failed, f.framework_step + " answered " + hex32(f.framework_status));
        }
        // The policy asks for the finger: a logon through the provider cannot finish without it.
        if (r.exit_code == works) r.exit_code = no_framework;
    }
}

void check_driver_and_policies(const Facts& f, Report& r) {
    // The decline reason comes only from the logon scenario's part of the log.
    const ScenarioRun* logon = scenario(f, 1);
    const std::vector<std::string> lines =
        logon ? module_lines(f, logon->log_from, logon->log_to) : std::vector<std::string>{};
    const DeclineReason* why = first_decline_reason(lines);
    if (!logon) {
        add(r, "security driver", Level::warning, "not asked: the logon scenario did not run");
    } else if (why && why->why == Why::no_driver) {
        add(r, "security driver", Level::failed, "Security driver is unavailable.");
    } else if (why && why->why == Why::unknown_platform) {
        add(r, "security driver", Level::ok, "present and answering");
        check_generation(f, r);
        add(r, "edition", Level::failed, "the driver names no known edition (\"Unknown\")");
    } else {
        add(r, "security driver", Level::ok, "present and answering");
        check_generation(f, r);
        // The edition is judged from the whole appended log, not only the logon scenario.
        const EditionSigns e = edition_signs(module_lines(f, 0, ~std::uint64_t{0}));
        if (e.token) {
            add(r, "edition", Level::ok, "a token edition (the module keeps the accounts on the token)");
            if (e.token_answered)
                add(r, "token", Level::ok, "present in the reader and answering");
            else
                add(r, "token", Level::warning, "not read: the module's log shows no answer of the token");
        } else if (e.registry) {
            add(r, "edition", Level::ok, "Software (the module keeps the accounts in the registry)");
        } else {
            add(r, "edition", Level::warning, "not shown by the module's log");
        }
    }
    // Policy lines match by prefix; leading spaces are stripped, so "  Logon strategy is X" shows
    // as "Logon strategy is X".
    std::string policies;
    std::vector<std::string> seen;  // each scenario asks again: every line once
    for (const std::string& l : module_lines(f, 0, ~std::uint64_t{0}))
        for (const std::string_view p : policy_lines)
            if (l.compare(0, p.size(), p) == 0) {
                std::string_view t = l;
                while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
                const std::string told(t);
                if (std::find(seen.begin(), seen.end(), told) != seen.end()) continue;
                seen.push_back(told);
                policies += (policies.empty() ? "" : "; ") + told;
            }
    if (!policies.empty())
        add(r, "policies", Level::ok, policies);
    else
        add(r, "policies", Level::warning, "not in the log (the module writes them while Debug is on)");
    // Without a logon run or a driver, the fingerprint check is skipped entirely.
    if (logon && !(why && why->why == Why::no_driver)) check_fingerprint_framework(f, r);
}

// A log that standard users may change is a warning, not a failure: the logon still works.
void check_log_access(const Facts& f, Report& r) {
    if (!f.log_access.read) {
        add(r, "log file access", Level::warning, "not checked: " + f.log_access.why_not);
        return;
    }
    // The returned names are joined with ", " in the warning.
    const std::vector<std::string> who = standard_users_who_may_change(f.log_access);
    if (who.empty()) {
        add(r, "log file access", Level::ok, "no standard user may change " + f.log_path);
        return;
    }
    std::string list;
    for (const std::string& w : who) list += (list.empty() ? "" : ", ") + w;
    add(r, "log file access", Level::warning,
        f.log_path + " may be changed by " + list +
            ": anyone signed in could rewrite what support reads; let only SYSTEM and Administrators change it");
}

void check_log(const Facts& f, Report& r) {
    // A missing log skips the access check; a log that cannot be written still has its access
    // checked.
    switch (f.log_state) {
        case LogState::writable:
            add(r, "log file", Level::ok, f.log_path + " is writable (" + std::to_string(f.appended.size()) +
                                              " bytes appended by this run)");
            break;
        case LogState::not_writable:
            add(r, "log file", Level::failed, f.log_path + " cannot be opened for writing: the module's lines are lost");
            break;
        case LogState::missing:
            add(r, "log file", Level::warning, f.log_path + " does not exist (the module writes no line, or cannot create it)");
            return;
    }
    check_log_access(f, r);
}

void check_scenarios(const Facts& f, Report& r) {
    // Only the logon scenario (1) fails and sets the exit code; unlock and change password only
    // warn.
    for (std::uint32_t s = 1; s <= 3; ++s) {
        const ScenarioRun* run = scenario(f, s);
        const std::string name = scenario_name(s);
        if (!run) {
            add(r, name, s == 1 ? Level::failed : Level::warning, "not asked (the loading process ended before)");
            if (s == 1 && r.exit_code == works) r.exit_code = cannot_load;
            continue;
        }
        // Offered means S_OK, at least one tile and that tile actually served.
        if (run->hr == s_ok && run->tiles > 0 && run->tile_served) {
            add(r, name, Level::ok, "the tile would be offered (" + std::to_string(run->fields) + " fields)");
            continue;
        }
        std::string text;
        const DeclineReason* why = first_decline_reason(module_lines(f, run->log_from, run->log_to));
        // The texts are tried in order: S_OK without a tile, a logged decline line, E_NOTIMPL
        // without a line, then the raw hr.
        if (run->hr == s_ok) {
            text = "SetUsageScenario answered S_OK but the provider served no tile";
        } else if (why) {
            text = "not offered: " + std::string(why->line);
        } else if (run->hr == e_notimpl) {
            text = "not offered (E_NOTIMPL); the module logs the reason only while Debug is on";
        } else {
            text = "SetUsageScenario answered " + hex32(static_cast<std::uint32_t>(run->hr));
        }
        // Unlock needs a logged-on user whose Windows password is stored: without a session,
        // as here, it is declined on a working machine too.
        const bool expected = s == 2 && why && why->why == Why::no_stored_credential;
        if (expected) text += " (no stored Windows password of a logged-on user)";
        add(r, name, s == 1 ? Level::failed : Level::warning, text);
        // A logon declined because of the driver exits with no_driver; any other decline exits
        // with logon_declined.
        if (s == 1 && r.exit_code == works) r.exit_code = why && why->why == Why::no_driver ? no_driver : logon_declined;
    }
}

// Returns "" only for a value outside the three enumerators.
const char* level_text(Level l) {
    switch (l) {
        case Level::ok: return "ok";
        case Level::warning: return "warning";
        case Level::failed: return "FAILED";
    }
    return "";
}

void json_string(std::ostringstream& out, std::string_view s) {
    out << '"';
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out << '\\' << ch;
        } else if (c < 0x20 || c >= 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));  // the log's bytes as Latin-1
            out << buf;
        } else {
            out << ch;
        }
    }
    out << '"';
}

}  // namespace

// A trailing '\r' is dropped, and lines with an unknown keyword or a bad field are ignored.
// Repeated "step" lines overwrite each other, so the last step reached is kept.
void read_child_report(std::string_view text, Facts& facts) {
    for_each_line(text, [&](std::string_view line, std::size_t) {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::vector<std::string_view> w = words(line);
        if (w.empty()) return;
        std::uint64_t n[7] = {};
        if (w[0] == "step" && w.size() >= 2) {
            // substr(5) keeps everything after "step ", including inner spaces; it assumes exactly
            // one space after the keyword.
            facts.last_step = std::string(line.substr(5));
        } else if (w[0] == "created" && w.size() == 2 && parse_number(w[1], n[0]) && n[0] <= 0xFFFFFFFFu) {
            facts.create_reported = true;
            facts.create_hr = static_cast<std::int32_t>(static_cast<std::uint32_t>(n[0]));
        } else if (w[0] == "scenario" && w.size() == 8) {
            for (std::size_t i = 0; i < 7; ++i)
                if (!parse_number(w[i + 1], n[i])) return;
            if (n[0] < 1 || n[0] > 3 || n[1] > 0xFFFFFFFFu || n[2] > 0xFFFFFFFFu || n[3] > 0xFFFFFFFFu) return;
            ScenarioRun run;
            run.scenario = static_cast<std::uint32_t>(n[0]);
            run.hr = static_cast<std::int32_t>(static_cast<std::uint32_t>(n[1]));
            run.fields = static_cast<std::uint32_t>(n[2]);
            run.tiles = static_cast<std::uint32_t>(n[3]);
            run.tile_served = n[4] != 0;
            run.log_from = n[5];
            run.log_to = n[6];
            facts.scenarios.push_back(run);
        } else if (w[0] == "generation" && w.size() == 3 && parse_number(w[1], n[0]) && parse_number(w[2], n[1]) &&
                   (n[0] == 0 || n[0] == 4 || n[0] == 5) && n[1] <= 0xFFFFFFFFu) {
            facts.generation_reported = true;
            facts.generation = static_cast<std::uint32_t>(n[0]);
            facts.generation_status = static_cast<std::uint32_t>(n[1]);
        } else if (w[0] == "factors" && w.size() == 3 && parse_number(w[1], n[0]) && parse_number(w[2], n[1])) {
            facts.factors_reported = true;
            facts.biometric = n[1] != 0;
        } else if (w[0] == "framework" && w.size() >= 3 && parse_number(w[1], n[0]) && n[0] <= 0xFFFFFFFFu) {
            facts.framework_reported = true;
            facts.framework_status = static_cast<std::uint32_t>(n[0]);
            // The step runs from the third word to the end of the line, so "load bioapi100.dll"
            // keeps its space.
            facts.framework_step = std::string(line.substr(static_cast<std::size_t>(w[2].data() - line.data())));
        }
    });
}

// Same registration and listing rules as evaluate, collected into a report that is thrown away; a
// 64-bit logon screen always gives false.
bool logon_screen_creates(const Facts& facts) {
    if (facts.logon_screen_64bit) return false;
    Report r;
    const bool registered = check_registration(facts, r);
    check_listing(facts, r);
    return registered && r.exit_code == works;
}

// A 64-bit logon screen ends the evaluation with a single failed check.
Report evaluate(const Facts& facts) {
    Report r;
    if (facts.logon_screen_64bit) {
        fail(r, "windows",
             "64-bit Windows: its logon screen is a 64-bit process and cannot load the provider, a 32-bit module",
             wrong_module);
        return r;
    }
    const bool registered = check_registration(facts, r);
    check_listing(facts, r);
    // A provider the logon screen would not create is not loaded here either.
    if (registered && r.exit_code == works && check_loading(facts, r)) {
        check_driver_and_policies(facts, r);
        check_scenarios(facts, r);
    }
    // The log is checked whenever the class is registered and the child started, even after
    // earlier failures.
    if (facts.registration == Registration::registered && facts.child != ChildEnd::not_started) check_log(facts, r);
    // The restored registry values are listed as one ok line, joined with ", ".
    if (!facts.restored.empty()) {
        std::string list;
        for (const std::string& v : facts.restored) list += (list.empty() ? "" : ", ") + v;
        add(r, "registry", Level::ok, "put back what loading the module changed: " + list);
    }
    return r;
}

// Codes without a known meaning give "", which leaves the text line ending in ": ".
std::string exit_code_meaning(int code) {
    switch (code) {
        case works: return "a logon through the provider would work";
        case not_registered: return "the provider is not registered";
        case cannot_load: return "the provider cannot be loaded";
        case crashed: return "the provider crashed or did not answer in time";
        case no_driver: return "no security driver";
        case logon_declined: return "the provider declines the logon tile";
        case no_framework: return "the fingerprint framework the policy needs cannot be used";
        case not_listed: return "the provider is not in the logon screen's list of providers";
        case disabled: return "the provider is disabled in the logon screen's list of providers";
        case excluded: return "a machine policy leaves the provider out of the logon screen";
        case wrong_module: return "the registered file is not a module the logon screen can load";
        default: return "";
    }
}

// The level is left-aligned in 8 columns, as in "ok      registered: …" or "FAILED  loadable: …",
// followed by the exit-code line.
std::string render_text(const Report& report) {
    std::ostringstream out;
    for (const Check& c : report.checks) {
        char level[16];
        std::snprintf(level, sizeof level, "%-8s", level_text(c.level));
        out << level << c.name << ": " << c.text << "\n";
    }
    out << "Exit code " << report.exit_code << ": " << exit_code_meaning(report.exit_code) << "\n";
    return out.str();
}

// One object with exit_code, meaning and a checks array of {check, result, reason}, each on its
// own line; an empty array prints as "[\n  ]".
std::string render_json(const Report& report) {
    std::ostringstream out;
    out << "{\n  \"exit_code\": " << report.exit_code << ",\n  \"meaning\": ";
    json_string(out, exit_code_meaning(report.exit_code));
    out << ",\n  \"checks\": [";
    for (std::size_t i = 0; i < report.checks.size(); ++i) {
        const Check& c = report.checks[i];
        out << (i ? ",\n" : "\n") << "    {\"check\": ";
        json_string(out, c.name);
        out << ", \"result\": ";
        json_string(out, level_text(c.level));
        out << ", \"reason\": ";
        json_string(out, c.text);
        out << "}";
    }
    out << "\n  ]\n}\n";
    return out.str();
}

}  // namespace dvxcheck::dryrun
