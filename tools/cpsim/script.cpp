/*
 * Parses cpsim's scenario scripts and runs them step by step against a LogonScreen. parse_script
 * cuts the text into lines and parse_step checks each line's verb, word count and arguments
 * against the shapes table, so run_step can rely on well-formed words. run_step then acts on the
 * screen, the simulated clock, the token, the dialog answers or the account database, and records
 * a logon's account as the context's session. A failing step leaves a message in script_error or
 * sets expectation_failed, and script_exit_code turns that and the screen's outcome into the
 * process's exit code.
 */
#include "script.h"

#include <map>
#include <sstream>

#include "dialog_text.h"
#include "dialog_view.h"
#include "lsa/account_database.h"
#include "options.h"
#include "demo_machine.h"
#include "token_reader.h"

namespace cpsim {

namespace {

// min_words and max_words count the words after the verb; 99 stands for any number.
struct StepShape {
    const char* verb;
    std::size_t min_words, max_words;  // max 99: the rest of the line
};

// Verbs must be unique: parse_step takes the matching entry, and the step's argument checks rely
// on these counts.
const StepShape shapes[] = {
    {"logon", 0, 0},  {"unlock", 0, 0}, {"change-password", 0, 0}, {"credui", 0, 0}, {"type", 1, 99},
    {"choose", 2, 99}, {"click", 1, 1}, {"check", 1, 1},           {"uncheck", 1, 1}, {"submit", 0, 0},
    {"answer", 1, 1}, {"reboot", 0, 0}, {"lock", 0, 0},            {"expect", 1, 1},  {"show", 0, 0},
    {"wait", 1, 1},   {"expire", 1, 1}, {"card", 1, 2},
};

// The outcome names an expect step accepts; run_step compares them with outcome_name for each
// Outcome.
const char* const outcomes[] = {"shown", "declined", "logged-on", "unlocked", "changed", "refused", "not-finished"};

// How many words a step takes, as its message says it.
std::string word_count_text(const StepShape& shape) {
    // Built first but unused when the step takes no words. Examples: card (1, 2) gives "1 or 2
    // words", choose (2, 99) "2 or more words", click (1, 1) "1 word", logon (0, 0) "nothing".
    const std::string least = std::to_string(shape.min_words);
    if (shape.max_words == 0) return "nothing";
    if (shape.max_words == 99) return least + " or more words";
    if (shape.max_words == shape.min_words) return least + (shape.min_words == 1 ? " word" : " words");
    return least + (shape.max_words == shape.min_words + 1 ? " or " : " to ") + std::to_string(shape.max_words) +
           " words";
}

// Nonzero only for the four scenario verbs, so run_step can test it as a condition and pass the
// number to LogonScreen::open.
std::uint32_t scenario_of(const std::string& verb) {
    if (verb == "logon") return 1;
    if (verb == "unlock") return 2;
    if (verb == "change-password") return 3;
    if (verb == "credui") return 4;
    return 0;
}

// Words separated by blanks; "double quotes" keep blanks in a word.
bool split_words(const std::string& line, std::vector<std::string>* words, std::string* error) {
    // A quote toggles quoting and marks a word as started, so "" gives an empty word and ab"c d"e
    // gives the single word abc de. For example, type "User Name" bob gives type, User Name and
    // bob.
    std::string word;
    bool quoted = false, in_word = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            in_word = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (in_word) words->push_back(word);
            word.clear();
            in_word = false;
        } else {
            word += c;
            in_word = true;
        }
    }
    if (quoted) {
        *error = "a quote is not closed";
        return false;
    }
    if (in_word) words->push_back(word);
    return true;
}

void say(const ScriptContext& ctx, const std::string& text) {
    if (ctx.narrate) std::printf("\n> %s\n", text.c_str());
}

// Words from index from onward, joined with single blanks; runs of blanks in the line are not
// kept, e.g. type 2 a   b types "a b".
std::string joined(const std::vector<std::string>& words, std::size_t from) {
    std::string out;
    for (std::size_t i = from; i < words.size(); ++i) out += (i > from ? " " : "") + words[i];
    return out;
}

// Always returns false, so a step can end with return fail(...). The message names the script line
// and the verb.
bool fail(ScriptContext& ctx, const Step& step, const std::string& what) {
    ctx.script_error = "line " + std::to_string(step.line) + " (" + step.verb + "): " + what;
    return false;
}

}  // namespace

const char* const script_help =
    "Steps, one a line (# starts a comment; \"quotes\" keep blanks together):\n"
    "  logon | unlock | change-password | credui   Windows shows the logon screen in that scenario\n"
    "  type FIELD TEXT      type TEXT into a field (FIELD: its number or label, e.g. \"User Name\")\n"
    "  choose FIELD ITEM    choose an item of a list (its text or number)\n"
    "  click FIELD          click a link;   check FIELD / uncheck FIELD   a checkbox\n"
    "  submit               click the arrow: the tile's credential goes to Windows\n"
    "  answer A             answer the next dialog: type:ID=TEXT, click:ID, select:ID=N, key, box:N,\n"
    "                       or response (the help desk's answer to a remote-reset challenge, then OK)\n"
    "  reboot | lock        restart the machine / lock the session\n"
    "  wait MS              let MS milliseconds pass on the simulated clock\n"
    "  expire ACCOUNT       the account's Windows password expires\n"
    "  card insert|remove|swap [+MS|#N|@verify]   the logon token goes in, comes out, or another\n"
    "                       token goes in: now, after MS ms of the simulated clock, or (remove) at\n"
    "                       the N-th request from now that reaches the token or at the next\n"
    "                       password check\n"
    "  expect OUTCOME       shown, declined, logged-on, unlocked, changed, refused or not-finished\n"
    "  show                 show the tile\n";

// An empty or comment line succeeds with an empty verb, which parse_script skips. Every check that
// depends on a verb's arguments is made here, before anything runs.
bool parse_step(const std::string& line_text, Step* step, std::string* error) {
    std::vector<std::string> words;
    if (!split_words(line_text, &words, error)) return false;
    step->words.clear();
    step->verb.clear();
    // A line is a comment only when its first word starts with #; a # later in the line is an
    // ordinary word.
    if (words.empty() || words[0][0] == '#') return true;
    const StepShape* shape = nullptr;
    for (const auto& s : shapes)
        if (words[0] == s.verb) shape = &s;
    if (!shape) {
        *error = "unknown step " + quoted(words[0]);
        return false;
    }
    // The number of words after the verb, e.g. 2 for click A B, which fails click's limit of 1
    // with "'click' takes 1 word (got 2)".
    const std::size_t n = words.size() - 1;
    if (n < shape->min_words || n > shape->max_words) {
        *error = "'" + words[0] + "' takes " + word_count_text(*shape) + " (got " + std::to_string(n) + ")";
        return false;
    }
    step->verb = words[0];
    step->words.assign(words.begin() + 1, words.end());
    if (step->verb == "expect") {
        bool known = false;
        for (const char* o : outcomes) known = known || step->words[0] == o;
        if (!known) {
            *error = "unknown outcome " + quoted(step->words[0]);
            return false;
        }
    }
    std::uint64_t ms = 0;
    // Limited to one day: 24 × 3600 × 1000 = 86,400,000 milliseconds.
    if (step->verb == "wait" && !parse_number(step->words[0], 24ull * 3600 * 1000, &ms)) {
        *error = "wait takes milliseconds";
        return false;
    }
    if (step->verb == "answer" && !check_dialog_answer(step->words[0])) {
        *error = "answer takes type:ID=TEXT, click:ID, select:ID=N, key, wait:MS, box:N or response";
        return false;
    }
    if (step->verb == "card") {
        *error = check_card_step(step->words);
        if (!error->empty()) return false;
    }
    return true;
}

// Lines are numbered from 1, and blank and comment lines still count, so each Step's line matches
// the file. An error reads name:line: problem and stops at the first bad line.
bool parse_script(const std::string& name, const std::string& text, std::vector<Step>* steps, std::string* error) {
    std::istringstream in(text);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        // Removes the carriage return of a CRLF line so that it does not end up in the last word.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        Step step;
        std::string problem;
        if (!parse_step(line, &step, &problem)) {
            *error = name;
            error->append(":").append(std::to_string(number)).append(": ").append(problem);
            return false;
        }
        step.line = number;
        if (!step.verb.empty()) steps->push_back(std::move(step));
    }
    return true;
}

// Returns false with ctx.script_error set when a step cannot be done, or with
// ctx.expectation_failed set when an expect step does not hold.
bool run_step(const Step& step, ScriptContext& ctx) {
    new_step_for_dialogs();
    LogonScreen& screen = *ctx.screen;
    std::string error;
    const auto& w = step.words;
    // An unlock with no session only prints a note; the screen is still opened.
    if (const std::uint32_t cpus = scenario_of(step.verb)) {
        if (cpus == 2 && ctx.session.empty())
            std::printf("Note: nobody is logged on (--session USER names one); Windows shows no unlock screen then.\n");
        say(ctx, cpus == 2 ? "The user comes back to the locked workstation (" + ctx.session + ")."
                           : "The user sits down at the logon screen (" + step.verb + ").");
        if (screen.open(cpus) == Outcome::failed) return fail(ctx, step, "the module could not be used");
    } else if (step.verb == "type") {
        const std::string text = joined(w, 1);
        if (!screen.type(w[0], text, &error)) return fail(ctx, step, error);
        // A secret field's text is narrated as one asterisk per byte, e.g. hunter2 becomes
        // *******. Narration follows only a successful type.
        say(ctx, "The user types " + (screen.is_secret(w[0]) ? std::string(text.size(), '*') : "'" + text + "'") +
                     " into '" + w[0] + "'.");
    } else if (step.verb == "choose") {
        if (!screen.choose(w[0], joined(w, 1), &error)) return fail(ctx, step, error);
        say(ctx, "The user chooses '" + joined(w, 1) + "' in '" + w[0] + "'.");
    } else if (step.verb == "click") {
        // click and submit narrate before acting, so the narration comes before anything the
        // action prints.
        say(ctx, "The user clicks '" + w[0] + "'.");
        if (!screen.click(w[0], &error)) return fail(ctx, step, error);
    } else if (step.verb == "check" || step.verb == "uncheck") {
        if (!screen.check(w[0], step.verb == "check", &error)) return fail(ctx, step, error);
        say(ctx, "The user " + step.verb + "s '" + w[0] + "'.");
    } else if (step.verb == "submit") {
        say(ctx, "The user clicks the arrow.");
        screen.submit();
    } else if (step.verb == "answer") {
        // Only queued here; parse_step has already checked its form with check_dialog_answer.
        queue_dialog_answer(w[0]);
    } else if (step.verb == "show") {
        std::printf("%s", screen.render().c_str());
    } else if (step.verb == "wait") {
        std::uint64_t ms = 0;
        // The number was checked by parse_step, so its result is not tested again.
        parse_number(w[0], 24ull * 3600 * 1000, &ms);
        if (!advance_clock(ms)) return fail(ctx, step, "this machine's clock is the real one: a script cannot move it");
    } else if (step.verb == "card") {
        const std::string problem = run_card_step(w);
        if (!problem.empty()) return fail(ctx, step, problem);
    } else if (step.verb == "expire") {
        // The domain's password policy: the account's password has expired.
        dvx::sim::lsa::AccountDatabase db(accounts_file(), computer_name());
        std::string problem;
        // A failed load leaves its own message in problem; a load that succeeds but finds no such
        // account leaves problem empty, which selects the "there is no Windows account" message.
        dvx::sim::lsa::Account* a = db.load(&problem) ? db.find(w[0]) : nullptr;
        if (!a) return fail(ctx, step, problem.empty() ? "there is no Windows account " + w[0] : problem);
        a->expired = true;
        if (!db.save(&problem)) return fail(ctx, step, problem);
        say(ctx, "The password of " + w[0] + " expires.");
    } else if (step.verb == "reboot") {
        say(ctx, "The machine restarts.");
        screen.close();
        if (!reboot_machine()) return fail(ctx, step, "this machine cannot be restarted by a script");
        // After a restart nobody is logged on, so a later unlock step only prints a note, and a
        // lock step fails.
        ctx.session.clear();
        set_session_user({}, {});
    } else if (step.verb == "lock") {
        if (ctx.session.empty()) return fail(ctx, step, "nobody is logged on: there is no session to lock");
        say(ctx, "The user locks the workstation.");
        // The session is kept, so the next unlock step comes back to the same user.
        screen.close();
    } else if (step.verb == "expect") {
        bool met = false;
        for (auto o : {Outcome::shown, Outcome::declined, Outcome::logged_on, Outcome::unlocked, Outcome::changed,
                       Outcome::refused, Outcome::not_finished})
            if (w[0] == outcome_name(o)) met = screen.saw(o);
        if (!met) {
            std::printf("  Expected %s, but the screen ended %s.\n", w[0].c_str(), outcome_name(screen.outcome()));
            ctx.expectation_failed = true;
            return false;
        }
        if (ctx.narrate) std::printf("  As expected: %s.\n", w[0].c_str());
    }
    // A logon opens a session for the account.
    if ((step.verb == "submit" || scenario_of(step.verb)) && screen.saw(Outcome::logged_on)) {
        ctx.session = screen.last_account();
        std::string domain, user;
        dvx::sim::lsa::split_qualified_name(ctx.session, &domain, &user);
        set_session_user(dvx::sim::lsa::to_utf16(user), dvx::sim::lsa::to_utf16(domain));
    }
    return true;
}

// A clean run maps the screen's last outcome. A failed or stopped script gives
// exit_not_as_expected, unless the screen ended declined, refused or failed, which keep their own
// codes.
int script_exit_code(const ScriptContext& ctx) {
    const Outcome o = ctx.screen->outcome();
    if (ctx.expectation_failed || !ctx.script_error.empty()) {
        // A script that could not go on because the tile was declined or refused says so.
        if (o == Outcome::declined || o == Outcome::refused || o == Outcome::failed) return exit_code_for(o);
        return exit_not_as_expected;
    }
    return exit_code_for(o);
}

}  // namespace cpsim
