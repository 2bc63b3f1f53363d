/*
 * Turns cpsim's command line into Options and checks it. parse_options walks argv with a Parser
 * whose one() handles a single argument per call, takes an option's value from the next argument,
 * and records machine settings, provider values, dialog answers and flags. The first word that is
 * not an option becomes the command, and every later word becomes one of its arguments. Once every
 * argument has been read, check_command looks the command up in a table of argument counts and
 * applies the rules that tie options to commands. parse_number, quoted, check_setting and the
 * other functions outside the anonymous namespace have external linkage; field_echo_off is set
 * here and read through field_echo_wanted.
 */
#include "options.h"

#include <cstdio>
#include <ctime>
#include <set>

#include "dialog_view.h"
#include "secdrv/fingerprint_cases.h"
#include "system_port.h"
#include "named_dialog.h"

namespace cpsim {

// --no-echo: the logon screen stops echoing the tile's own field changes back to it (to compare
// with the screen that echoes, as the logon user interface does).
namespace {
// Only --no-echo sets this, in Parser::one. field_echo_wanted returns its inverse, so echo stays
// on unless that option appeared.
bool field_echo_off = false;
}  // namespace

bool field_echo_wanted() { return !field_echo_off; }

namespace {

// The spellings an --edition value is checked against and then rewritten to, ignoring case: 'bio'
// is stored as 'BIO'.
const char* const editions[] = {"Software", "E-Tessera", "BIO", "Bastion", "Roamer", "Unknown"};
// The names that --set accepts. The stored key is the spelling here, whatever case was typed.
const char* const provider_values[] = {"DisableSSO", "DisableScreenLock", "AuthenticationAfterLogOff"};

// Compares byte by byte through std::tolower, so only single-byte case differences match. Strings
// of different length fail at once.
bool same_ignoring_case(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// "2026-12-12T08:30:00" or "2026-12-12 08:30:00" (UTC), or seconds since 1970.
bool parse_clock(const std::string& text, std::uint64_t* seconds) {
    // A plain number is tried first, up to 0xFFFFFFFFFF seconds. A date fails there at its first
    // '-' and falls through to sscanf.
    if (parse_number(text, 0xFFFFFFFFFFull, seconds)) return true;
    std::tm tm{};
    char separator = 0;
    char rest = 0;
    // The trailing %c must stay unfilled. Exactly 7 conversions means nothing follows the seconds,
    // so '2026-12-12T08:30:00Z' gives 8 and is refused. Each %2d also stops a field after two
    // digits.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d%c", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &separator,
                    &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &rest) != 7 ||
        (separator != 'T' && separator != ' '))
        return false;
    // Only ranges are checked here, so a day of 31 passes for any month and a date such as
    // February 31 is not refused at this step.
    if (tm.tm_mon < 1 || tm.tm_mon > 12 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 || tm.tm_min > 59 ||
        tm.tm_sec > 59)
        return false;
    // Converts to struct tm's convention of years since 1900 and months from 0 before calling
    // utc_seconds: 2026-12 becomes tm_year 126 and tm_mon 11.
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    const std::int64_t t = utc_seconds(&tm);
    // A negative result is refused. Together with parse_number, this leaves *seconds untouched on
    // every failure.
    if (t < 0) return false;
    *seconds = static_cast<std::uint64_t>(t);
    return true;
}

// Holds the cursor over argv. i starts at 1 to skip the program name. Methods that take a value
// advance i past it, so the loop in parse_options moves on to the next option. error holds the
// message of the first failure.
struct Parser {
    int argc;
    char** argv;
    int i = 1;
    Options* o;
    std::string error;

    bool value(const std::string& option, std::string* out) {
        // At the end of argv this fails without touching *out. Otherwise it takes the next
        // argument whatever it looks like, so in '--user --help' the value of --user is '--help'.
        if (i + 1 >= argc) {
            error = option + " needs a value";
            return false;
        }
        *out = argv[++i];
        return true;
    }
    bool setting(const std::string& option, const std::string& key) {
        std::string v;
        if (!value(option, &v)) return false;
        // Validates with check_setting before storing and prefixes the option name: '--oem 300'
        // gives '--oem: the OEM variant byte is a number from 0 to 255 (got '300')'. A repeated
        // option overwrites the earlier value.
        error = check_setting(key, v);
        if (!error.empty()) {
            error = option + ": " + error;
            return false;
        }
        o->choices.settings[key] = key == "edition" ? canonical_edition(v) : v;
        return true;
    }
    // Returns the table's spelling for a case-insensitive match, otherwise v unchanged. setting
    // calls it only after check_setting has accepted v, so the fallback is not reached there.
    static std::string canonical_edition(const std::string& v) {
        for (const char* e : editions)
            if (same_ignoring_case(v, e)) return e;
        return v;
    }
    bool provider_value() {
        std::string v;
        if (!value("--set", &v)) return false;
        // Splits at the first '=': 'DisableSSO=1' gives the name DisableSSO and the number 1. The
        // number may be decimal or 0x hex and must fit 32 bits.
        const auto eq = v.find('=');
        std::uint64_t n = 0;
        if (eq == std::string::npos || !is_provider_value_name(v.substr(0, eq))) {
            error = "--set takes NAME=NUMBER with NAME one of DisableSSO, DisableScreenLock, AuthenticationAfterLogOff (got '" + v + "')";
            return false;
        }
        if (!parse_number(v.substr(eq + 1), 0xFFFFFFFFu, &n)) {
            error = "--set " + v.substr(0, eq) + ": '" + v.substr(eq + 1) + "' is not a number";
            return false;
        }
        // Stores under the spelling from provider_values, so 'disablesso=1' sets
        // values["DisableSSO"].
        for (const char* name : provider_values)
            if (same_ignoring_case(v.substr(0, eq), name)) o->choices.values[name] = static_cast<std::uint32_t>(n);
        return true;
    }
    bool one() {
        // Handles argv[i], together with its value if it takes one. A false return leaves a
        // message in error, and parse_options stops at once.
        const std::string a = argv[i];
        if (a == "--machine") {
            // folder_given is recorded even if the value then turns out to be missing. An empty
            // folder name is refused.
            o->folder_given = true;
            if (!value(a, &o->folder)) return false;
            if (o->folder.empty()) error = "--machine needs a folder name";
            return error.empty();
        }
        if (a == "--language") return setting(a, "language");
        if (a == "--edition") return setting(a, "edition");
        if (a == "--user") return setting(a, "user");
        if (a == "--oem") return setting(a, "oem");
        if (a == "--strategy") return setting(a, "strategy");
        if (a == "--policy-word") return setting(a, "policy_word");
        if (a == "--auth-mode") return setting(a, "auth_mode");
        if (a == "--fingers") return setting(a, "fingers");
        if (a == "--session") return setting(a, "session");
        if (a == "--set") return provider_value();
        if (a == "--password") {
            // The pre-boot password for scenarios and `machine set`; the account's for `account`.
            std::string v;
            if (!value(a, &v)) return false;
            o->account_password = v;
            o->password_given = true;
            return true;
        }
        if (a == "--no-driver" || a == "--driver") {
            // Written straight into settings, not through check_setting, with values that
            // check_setting accepts for these keys.
            o->choices.settings["driver"] = a == "--driver" ? "installed" : "absent";
            return true;
        }
        if (a == "--no-debug" || a == "--debug") {
            o->choices.settings["debug"] = std::string(1, a == "--debug" ? '1' : '0');
            return true;
        }
        if (a == "--finger") {
            if (!value(a, &o->finger)) return false;
            if (o->finger != "match" && o->finger != "mismatch" && o->finger != "cancel")
                error = "--finger takes match, mismatch or cancel (got '" + o->finger + "')";
            return error.empty();
        }
        if (a == "--answer") {
            std::string v;
            if (!value(a, &v)) return false;
            // The text goes into o->answers even when add_dialog_answer refuses it, but the error
            // then ends parsing.
            if (!add_dialog_answer(v))
                error = "--answer takes type:ID=TEXT, click:ID, select:ID=N, key, wait:MS, box:N or response (got '" + v +
                        "')";
            o->answers.push_back(v);
            return error.empty();
        }
        if (a == "--clock") {
            std::string v;
            std::uint64_t s = 0;
            if (!value(a, &v)) return false;
            if (!parse_clock(v, &s)) error = "--clock takes YYYY-MM-DDTHH:MM:SS (UTC) or seconds since 1970 (got '" + v + "')";
            // clock_s is set to 0 when parsing fails, but that run then stops on the error.
            o->clock_s = s;
            return error.empty();
        }
        // Each flag returns the value it has just assigned, which is true, so the argument counts
        // as handled.
        if (a == "--layout") return o->show_layout = true;
        if (a == "--interactive") return o->interactive = true;
        if (a == "--log") return o->show_log = true;
        if (a == "--show-request") return o->show_request = true;
        // --dump-request also turns on show_request.
        if (a == "--dump-request") return o->show_request = o->dump_request = true;
        if (a == "--no-echo") return o->no_echo = field_echo_off = true;
        if (a == "--disabled" || a == "--expired" || a == "--must-change") {
            // The key is the option without its two dashes: --must-change sets
            // account_flags["must-change"].
            o->account_flags[a.substr(2)] = true;
            return true;
        }
        if (a == "--card" || a == "--no-card") {
            o->choices.settings["card"] = a == "--card" ? "in" : "out";
            return true;
        }
        if (a == "--insert-card-at" || a == "--remove-card-at") {
            std::string v;
            std::uint64_t n = 0;
            if (!value(a, &v)) return false;
            // The value must be a number from 0 to 1000, but the text is stored rather than n, so
            // '0x10' is kept as '0x10'.
            if (!parse_number(v, 1000, &n)) error = a + " takes the number of a reader request (got '" + v + "')";
            o->token_steps[a == "--insert-card-at" ? "insert_at" : "remove_at"] = v;
            return error.empty();
        }
        if (a == "-h" || a == "--help") return o->help = true;
        // A lone '-' counts as a word, which lets `script -` name standard input.
        if (!a.empty() && a[0] == '-' && a != "-") {
            error = "unknown option " + quoted(a);
            return false;
        }
        // The first word is the command. Every later word is an argument, wherever the options
        // fall among them.
        if (o->command.empty()) o->command = a;
        else o->arguments.push_back(a);
        return true;
    }
};

// The machine folder keeps its settings (machine.conf) and accounts (accounts.txt) one a line:
// a value with a control character in it would end its line early and could write another
// (a line break in --user writing driver=absent).
const char* const control_characters =
    "has a control character (a line break, a tab, an escape), and the machine folder keeps each value on one line";

// Checks only the password and the account command's name. Setting values are refused earlier, by
// check_setting.
std::string refuse_control_characters(const Options& o) {
    if (o.password_given && has_control_character(o.account_password))
        return std::string("--password: the password ") + control_characters;
    if (o.command == "account" && o.arguments.size() == 2 && has_control_character(o.arguments[1]))
        return std::string("the account name ") + control_characters;
    return {};
}

// The smallest and largest number of words a command takes after its name. Every entry in commands
// has the two equal.
struct CommandShape {
    const char* name;
    std::size_t min_arguments, max_arguments;
};

const CommandShape commands[] = {
    {"demo", 0, 0},   {"logon", 0, 0},   {"unlock", 0, 0}, {"change-password", 0, 0}, {"credui", 0, 0},
    {"reboot", 0, 0}, {"lock", 0, 0},    {"status", 0, 0}, {"remember", 2, 2},        {"dialog", 1, 1},
    {"account", 2, 2}, {"machine", 1, 1}, {"script", 1, 1},
};

std::string check_command(Options* o) {
    // With no command given, the demo runs.
    if (o->command.empty()) o->command = "demo";
    const CommandShape* shape = nullptr;
    for (const auto& c : commands)
        if (o->command == c.name) shape = &c;
    if (!shape) return "unknown command " + quoted(o->command);
    const auto n = o->arguments.size();
    // The message shows only min_arguments, which is enough because every command has a fixed
    // count: 'remember' with one word gives "'remember' takes 2 argument(s) (got 1)".
    if (n < shape->min_arguments || n > shape->max_arguments)
        return "'" + o->command + "' takes " +
               (shape->max_arguments == 0 ? std::string("no arguments")
                                          : std::to_string(shape->min_arguments) + " argument(s)") +
               " (got " + std::to_string(n) + ")";
    // Runs after the count check, which guarantees that arguments[1] exists when the command is
    // account.
    if (std::string e = refuse_control_characters(*o); !e.empty()) return e;
    // A name that ends in a backslash, such as 'DOMAIN\', has no user part.
    if (o->command == "remember" && (o->arguments[0].empty() || o->arguments[0].back() == '\\'))
        return "remember needs an account name, DOMAIN\\user or user";
    if (o->command == "remember" && o->arguments[1].empty()) return "remember needs a password";
    if (o->command == "account") {
        if (o->arguments[0] != "add" && o->arguments[0] != "set")
            return "account takes add or set, then the account name (got '" + o->arguments[0] + "')";
        const std::string& name = o->arguments[1];
        if (name.empty() || name.back() == '\\' || name.find_first_of("\t\r\n") != std::string::npos)
            return "account needs an account name, DOMAIN\\user or user";
        // account set may leave the password out, but account add needs a non-empty one.
        if (o->arguments[0] == "add" && (!o->password_given || o->account_password.empty()))
            return "account add needs --password with a non-empty password";
    } else if (!o->account_flags.empty()) {
        // Account flags given with any other command are an error, not ignored.
        return "--disabled, --expired and --must-change belong to the account command";
    }
    if (o->command == "machine" && o->arguments[0] != "set" && o->arguments[0] != "reset" && o->arguments[0] != "show")
        return "machine takes set, reset or show (got '" + o->arguments[0] + "')";
    // machine set is refused when there is nothing to store. password_given is tested separately
    // because the password is added to choices only below.
    if (o->command == "machine" && o->arguments[0] == "set" && o->choices.empty() && !o->password_given)
        return "machine set needs at least one machine option (see cpsim --help)";
    if (o->command == "machine" && o->arguments[0] != "set" && (!o->choices.empty() || o->password_given))
        return "machine " + o->arguments[0] + " takes no machine options";
    if (o->command == "dialog") {
        if (!is_dialog_name(o->arguments[0])) return "unknown dialog '" + o->arguments[0] + "'";
    }
    // Outside the account command, --password becomes the pre-boot password setting. Because this
    // step comes last, the machine checks above see the password only through password_given.
    if (o->command != "account" && o->password_given) {
        if (o->account_password.empty()) return "--password needs a non-empty password";
        o->choices.settings["password"] = o->account_password;
    }
    return {};
}

}  // namespace

// Reads decimal, or hex after 0x/0X, and refuses signs, spaces and any leftover character. The
// test before each step keeps v*base+d at or below max: with max 255, '255' passes because 25 is
// not above (255-5)/10 = 25, while '256' fails because 25 > (255-6)/10 = 24. '0x' alone is read as
// decimal and fails at 'x'.
bool parse_number(const std::string& text, std::uint64_t max, std::uint64_t* out) {
    if (text.empty()) return false;
    std::uint64_t v = 0;
    std::size_t i = 0;
    unsigned base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        i = 2;
    }
    for (; i < text.size(); ++i) {
        const char c = text[i];
        unsigned d = 0;
        if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
        else return false;
        if (d > max || v > (max - d) / base) return false;
        v = v * base + d;
    }
    *out = v;
    return true;
}

// Wraps text in single quotes. Past 60 characters it cuts at the byte where the 61st character
// starts and appends the total, so a 70-character word shows its first 60 followed by "...' (70
// characters)". Characters are counted, not bytes, so a well-formed UTF-8 sequence is never split.
std::string quoted(const std::string& text) {
    constexpr std::size_t shown = 60;
    // Characters of UTF-8 text: every byte that does not continue a sequence starts one.
    std::size_t characters = 0, cut = text.size();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (characters++ == shown) cut = i;
    }
    if (characters <= shown) return "'" + text + "'";
    std::string shown_text = "'";
    shown_text.append(text, 0, cut).append("...' (").append(std::to_string(characters)).append(" characters)");
    return shown_text;
}

bool is_provider_value_name(const std::string& name) {
    for (const char* v : provider_values)
        if (same_ignoring_case(name, v)) return true;
    return false;
}

// Bytes below 0x20 and DEL count as control characters. Bytes from 0x80 up do not, so UTF-8
// letters pass.
bool has_control_character(const std::string& text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
    return false;
}

// Returns an empty string when value is acceptable for key, otherwise the message. Control
// characters are refused for every key, including an unknown one.
std::string check_setting(const std::string& key, const std::string& value) {
    if (has_control_character(value)) return std::string("the value ") + control_characters;
    std::uint64_t n = 0;
    if (key == "edition") {
        for (const char* e : editions)
            if (same_ignoring_case(value, e)) return {};
        return "unknown edition '" + value + "' (Software, E-Tessera, BIO, Bastion, Roamer, Unknown)";
    }
    if (key == "user") {
        // size() counts bytes, so the limit of 16 applies to bytes for non-ASCII ids.
        if (value.empty() || value.size() > 16) return "a pre-boot user id has 1 to 16 characters";
        return {};
    }
    if (key == "password") return value.empty() ? "the pre-boot password is empty" : "";
    if (key == "language") {
        if (value == "en" || value == "de" || value == "hu" || value == "ja") return {};
        // A numeric language id from 1 to 0xFFFF, in decimal or hex, is also accepted.
        if (parse_number(value, 0xFFFF, &n) && n != 0) return {};
        return "unknown language '" + value + "' (en, de, hu, ja or a language id such as 0x040C)";
    }
    if (key == "oem")
        return parse_number(value, 255, &n) ? "" : "the OEM variant byte is a number from 0 to 255 (got '" + value + "')";
    if (key == "strategy")
        return parse_number(value, 4, &n) && n >= 1 ? "" : "a logon strategy is 1, 2, 3 or 4 (got '" + value + "')";
    if (key == "policy_word")
        return parse_number(value, 0xFFFFFFFFu, &n) ? "" : "the policy word is a 32-bit number (got '" + value + "')";
    if (key == "auth_mode")
        return parse_number(value, 0xFFFFFFFFu, &n)
                   ? ""
                   : "the authentication mode is a 32-bit number: 2 password, 8 finger, 10 both, 0 neither (got " +
                         quoted(value) + ")";
    if (key == "fingers") {
        dvx::sim::secdrv::FingerprintCase c{};
        if (dvx::sim::secdrv::fingerprint_case_by_name(value, &c)) return {};
        std::string names;
        for (const auto& c_name : dvx::sim::secdrv::fingerprint_case_names)
            names += std::string(names.empty() ? "" : ", ") + c_name.name;
        return "the enrolled fingers are one of " + names + " (got " + quoted(value) + ")";
    }
    // Any session text is accepted, including the empty one.
    if (key == "session") return {};
    if (key == "driver") return value == "installed" || value == "absent" ? "" : "driver is installed or absent";
    if (key == "card") return value == "in" || value == "out" ? "" : "card is in or out";
    if (key == "debug") return value == "0" || value == "1" ? "" : "debug is 0 or 1";
    if (key == "crypto_sub_status")
        return value == "written" || value == "untouched" ? "" : "crypto_sub_status is written or untouched";
    return "unknown setting '" + key + "'";
}

// Returns the first error, or an empty string on success. With --help the command checks are
// skipped, so 'cpsim --help bogus' succeeds, but options after --help are still parsed and can
// still fail.
std::string parse_options(int argc, char** argv, Options* o) {
    Parser p{argc, argv, 1, o, {}};
    for (; p.i < argc; ++p.i)
        if (!p.one()) return p.error;
    if (o->help) return {};
    return check_command(o);
}

// Nothing ties this text to Parser::one or check_setting, so a new option needs a line here as
// well.
void print_usage(std::FILE* out) {
    std::fprintf(out,
        "usage: cpsim [options] [COMMAND]\n"
        "Commands (with none, cpsim runs its demo on a fresh machine of its own):\n"
        "  demo                     the product's story in one run (logon, reboot, unlock, expired password)\n"
        "  logon | unlock | change-password | credui\n"
        "                           show Windows' logon screen in that scenario and log on with the tile\n"
        "  script FILE              run the steps in FILE (- for standard input); see the README\n"
        "  reboot | lock            restart the machine / lock the session of the user logged on\n"
        "  status                   the stored machine, its policies, accounts and remembered accounts\n"
        "  account add|set NAME [--password PW] [--disabled] [--expired] [--must-change]\n"
        "                           a Windows account of the simulated machine (NAME: DOMAIN\\user or user)\n"
        "  remember NAME PASSWORD   remember a Windows account in the SSO store, as a logon would\n"
        "  dialog NAME              open one dialog: password, authenticate, change-password,\n"
        "                           new-password, logon-as, options, accounts\n"
        "  machine set OPTIONS      store machine options below in the machine folder\n"
        "  machine reset            forget the machine: remove its files from the folder\n"
        "  machine show             the stored machine options\n"
        "Machine options (for this run only, unless given to `machine set`):\n"
        "  --edition NAME    Software, E-Tessera, BIO, Bastion, Roamer, Unknown\n"
        "  --user ID         the user who logged on at the pre-boot stage (1 to 16 characters)\n"
        "  --password PW     that user's Dorvanix password\n"
        "  --no-driver       the security driver is not installed (--driver: it is)\n"
        "  --language L      system language: en, de, hu, ja or a language id (0x040C)\n"
        "  --oem N           the OEM variant byte of the driver's boot data, 0-255 (1: Japanese OEM)\n"
        "  --strategy N      pre-boot logon strategy: 1 manual, 2 stored credential, 3 certificate,\n"
        "                    4 certificate then credentials\n"
        "  --policy-word N   pre-boot policy word (bit 11 screen lock off, bit 25 password sync,\n"
        "                    bits 29-30 authentication factors)\n"
        "  --auth-mode N     the security driver's authentication mode (Bastion and Roamer ask it):\n"
        "                    bit 2 password, bit 8 finger: 2, 8, 10 both, 0 neither (default 2)\n"
        "  --fingers NAME    the fingers the driver holds for the pre-boot user: none, one, several,\n"
        "                    zero-length, past-end, oversized (default: one on BIO, none elsewhere)\n"
        "  --set NAME=N      DisableSSO, DisableScreenLock or AuthenticationAfterLogOff\n"
        "  --session USER    the user logged on in the Windows session (domain\\user; '' for none)\n"
        "  --no-debug        no debug lines in the log (--debug: with them)\n"
        "  --card, --no-card a token card in the reader or not\n"
        "Run options:\n"
        "  --machine DIR     the machine folder (default: cpsim-machine)\n"
        "  --clock TIME      start the simulated clock at TIME (YYYY-MM-DDTHH:MM:SS UTC or seconds\n"
        "                    since 1970) instead of the current time\n"
        "  --finger F        on the fingerprint sensor: match, mismatch or cancel\n"
        "  --answer A        answer a dialog: type:ID=TEXT, click:ID, select:ID=N, key, wait:MS, box:N\n"
        "  --insert-card-at N, --remove-card-at N   move the card at the N-th reader request\n"
        "  --layout          list the field layout even when the provider declines\n"
        "  --show-request    show the decoded logon request (never the password)\n"
        "  --dump-request    show it and its bytes, the passwords' bytes as **\n"
        "  --no-echo         the logon screen does not echo the tile's own field changes back to it\n"
        "  --log             show the lines the module wrote to its log during the run\n"
        "  --interactive     type the steps at the terminal (after the command's scenario, if any)\n"
        "Exit codes: 0 as expected, 1 ended otherwise, 2 usage error, 3 machine folder error,\n"
        "            4 the provider declined, 5 Windows refused the credential, 6 module error,\n"
        "            7 not available in this build (cpsim.exe: --clock, --language).\n");
}

// An exact, case-sensitive match against dialog_names.
bool is_dialog_name(const std::string& name) {
    for (const char* known : dialog_names)
        if (name == known) return true;
    return false;
}

// Puts ' | ' between names, giving 'password | authenticate | ...' for the usage line.
std::string dialog_name_list() {
    std::string names;
    for (const char* name : dialog_names) names.append(names.empty() ? "" : " | ").append(name);
    return names;
}

}  // namespace cpsim
