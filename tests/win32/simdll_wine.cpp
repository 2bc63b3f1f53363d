// Wine test of the test-only module dvxcp_sim.dll: loaded as the logon user interface loads
// dvxcp.dll, set up through its DvxSimControl export with an edition's simulated machine, it
// offers its tile for the logon scenario because the security driver simulator answered through
// the module's device port. Its stand-in for the credential protection Wine lacks
// (DvxSimCredential) keeps Windows' contract. Its report exports (DvxSimPolicies, DvxSimRemember)
// read the driver's settings back and store an account through the product's code. The shipped
// dvxcp.dll in the same prefix has none of these exports and, with no driver on the machine,
// declines the scenario.
//
//   dvx_simdll_wine.exe [folder]     (default: the program's folder, with dvxcp_sim.dll and dvxcp.dll)
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "simdll_provider.h"
#include "smoke_report.h"
#include "win32port/cred_standin.h"
#include "win32port/report_export.h"
#include "win32port/sim_control.h"

using dvx::smoke::check;

namespace {

// E_NOTIMPL spelled out as a long, the type the outcome struct carries SetUsageScenario's HRESULT
// in.
constexpr long e_notimpl = static_cast<long>(0x80004001L);
// Win32 error codes the module's exports answer with, compared against their DWORD return values.
constexpr DWORD error_invalid_parameter = 87;
constexpr DWORD error_insufficient_buffer = 122;
constexpr DWORD error_not_found = 1168;
constexpr int cred_unprotected = 0;

// The value of NAME in a DvxSimControl report, or "" when the report has no such line.
std::string report_value(const std::string& report, const std::string& name) {
    // Matching NAME plus '=' at a line's start keeps one name from matching a longer one:
    // "driver=" never matches a "driver_requests=5" line.
    const std::string key = name + "=";
    // Walks the report line by line; a last line without '\n' ends at the report's end, and the
    // first matching line wins.
    for (std::size_t start = 0; start < report.size();) {
        std::size_t end = report.find('\n', start);
        if (end == std::string::npos) end = report.size();
        if (report.compare(start, key.size(), key) == 0) return report.substr(start + key.size(), end - start - key.size());
        start = end + 1;
    }
    return {};
}

unsigned long report_number(const std::string& report, const std::string& name) {
    // strtoul gives 0 for an absent or non-numeric value, so a missing count line reads as zero in
    // the checks below.
    return std::strtoul(report_value(report, name).c_str(), nullptr, 10);
}

// Holds one LoadLibraryA load of a module for a scope, with its class-object entry and control
// export looked up once; a missing export stays null. Copying is deleted so FreeLibrary runs once
// per load.
struct Module {
    HMODULE handle = nullptr;
    void* get_class_object = nullptr;
    dvx::sim::win32port::ControlFunction control = nullptr;

    explicit Module(const std::string& path) : handle(LoadLibraryA(path.c_str())) {
        // A failed load leaves all three members null; callers test handle or the exports before
        // calling through them.
        if (!handle) return;
        get_class_object = reinterpret_cast<void*>(GetProcAddress(handle, "DllGetClassObject"));
        control = reinterpret_cast<dvx::sim::win32port::ControlFunction>(
            reinterpret_cast<void*>(GetProcAddress(handle, dvx::sim::win32port::control_export)));
    }
    ~Module() {
        if (handle) FreeLibrary(handle);
    }
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    // Calls DvxSimControl; the report goes to *report.
    DWORD set_up(const char* settings, std::string* report) const {
        char text[1024] = {};
        const DWORD rc = control(settings, text, sizeof(text));
        *report = text;
        return rc;
    }
};

// offered: whether the module must serve its tile in the logon scenario; reader: the report's
// reader= value expected once the scenario has run.
struct EditionCase {
    const char* name;
    const char* settings;
    bool offered;
    const char* reader;
};

// Each case loads the module afresh: the module asks the driver for the edition once per process.
constexpr EditionCase edition_cases[] = {
    {"Software", "edition=Software\n", true, "none"},
    {"E-Tessera", "# the token keeps the password\nedition=E-Tessera\nuser=bob\npassword=Tessera-7\ncard=in\n", true,
     "installed"},
    {"Bastion", "edition=Bastion\r\nauth_mode=2\r\n", true, "through-driver"},
    {"no driver", "driver=none\n", false, "none"},
    {"no driver, in machine.conf's words", "driver=absent\n", false, "none"},
};

// Loads a fresh module, sets up the case's machine, runs the logon scenario, then reads the report
// again for the driver traffic, the reader and the buffers still out.
void check_edition(const std::string& dll, const EditionCase& c) {
    Module module(dll);
    // check returns its condition, so a module lacking either export ends the case before anything
    // calls through a null pointer.
    if (!check(module.handle && module.get_class_object && module.control, "%s: dvxcp_sim.dll loaded with %s",
               c.name, dvx::sim::win32port::control_export))
        return;
    std::string report;
    const DWORD rc = module.set_up(c.settings, &report);
    // The setup report's driver= must read installed exactly when the tile is expected, and none
    // otherwise.
    check(rc == 0 && report_value(report, "driver") == (c.offered ? "installed" : "none"),
          "%s: DvxSimControl -> %lu, driver=%s", c.name, static_cast<unsigned long>(rc),
          report_value(report, "driver").c_str());

    dvx::simdll::ScenarioOutcome outcome;
    const bool ran = dvx::simdll::run_logon_scenario(module.get_class_object, &outcome);
    if (c.offered) {
        // An offered edition must accept with S_OK and exactly one tile, and GetCredentialAt(0)
        // must hand that tile out.
        check(ran && outcome.set_usage_scenario == 0 && outcome.tiles == 1 && outcome.tile_served,
              "%s: SetUsageScenario(CPUS_LOGON) -> 0x%08lX, %lu tile(s), tile served (want S_OK, 1, yes)", c.name,
              static_cast<unsigned long>(outcome.set_usage_scenario), outcome.tiles);
    } else {
        // A declined scenario must answer E_NOTIMPL; tiles stays 0 because run_logon_scenario asks
        // for a count only after SetUsageScenario succeeded.
        check(ran && outcome.set_usage_scenario == e_notimpl && outcome.tiles == 0,
              "%s: SetUsageScenario(CPUS_LOGON) -> 0x%08lX (want E_NOTIMPL 0x80004001)", c.name,
              static_cast<unsigned long>(outcome.set_usage_scenario));
    }
    // Checked in both branches: a provider that declines must also drop to zero references.
    check(outcome.released, "%s: the provider's last Release -> 0", c.name);

    // Null settings only fetch the report as the scenario left it.
    module.set_up(nullptr, &report);
    const unsigned long requests = report_number(report, "driver_requests");
    // An offered edition must have reached the driver simulator through the port; with no driver,
    // not a single request may have been made.
    check(c.offered ? requests > 0 : requests == 0, "%s: the driver simulator answered %lu request(s) through the port",
          c.name, requests);
    check(report_value(report, "reader") == c.reader, "%s: reader=%s (want %s)", c.name,
          report_value(report, "reader").c_str(), c.reader);
    // Every buffer handed to the driver must be back, so buffers= reads 0.
    check(report_number(report, "buffers") == 0, "%s: every buffer handed to the driver was given back (%lu left)",
          c.name, report_number(report, "buffers"));
}

// What DvxSimControl answers to settings it does not take, and to a report that does not fit.
void check_control_answers(const std::string& dll) {
    Module module(dll);
    if (!check(module.handle && module.control, "dvxcp_sim.dll loaded for the control's answers")) return;
    std::string report;
    // A known edition is set first so each refused setting can be shown to leave the machine's
    // edition unchanged.
    module.set_up("edition=Roamer\n", &report);

    // Settings the control must refuse. Because edition=Software precedes driver=maybe in the
    // second one, the edition check below also shows that a refused list applies none of its
    // lines, valid ones included.
    const char* const refused[] = {"colour=blue\n", "edition=Software\ndriver=maybe\n", "auth_mode=ten\n", "user\n",
                                   "oem=256\n",     "strategy=0\n",                      "strategy=5\n",
                                   "card=sideways\n", "remove_card_at=ten\n"};
    for (const char* settings : refused) {
        const DWORD rc = module.set_up(settings, &report);
        // The %.*s width from strcspn prints only the first line of the settings.
        check(rc == error_invalid_parameter && !report_value(report, "error").empty() &&
                  report_value(report, "edition") == "Roamer",
              "DvxSimControl(\"%.*s\") -> %lu, error=%s, the machine left as it was (want 87)",
              static_cast<int>(std::strcspn(settings, "\n")), settings, static_cast<unsigned long>(rc),
              report_value(report, "error").c_str());
    }

    // An 8-byte buffer cannot hold the report: the control must answer 122 and leave the buffer an
    // empty string rather than a cut-off report.
    char small[8] = {};
    const DWORD rc = module.control(nullptr, small, sizeof(small));
    check(rc == error_insufficient_buffer && small[0] == '\0', "a report of 8 bytes -> %lu (want 122), left empty",
          static_cast<unsigned long>(rc));
}

// The machine report through the product's code in the module (DvxSimPolicies, DvxSimRemember):
// the driver settings it reads back, and an account stored where the edition keeps them.
struct ReportCase {
    const char* name;
    const char* settings;
    const char* remember;  // an account stored first, or null
    // The location text given to DvxSimPolicies; as the want texts show, it reappears in the
    // heading of the remembered accounts.
    const char* place;
    // Searched for anywhere in the report, so the report may hold more than this text.
    const char* want;  // text the report holds
};

constexpr ReportCase report_cases[] = {
    {"strategy 3", "edition=Software\nstrategy=3\n", nullptr, "in the registry",
     "  logon strategy:               certificate logon\n"},
    {"strategy 4 on Bastion", "edition=Bastion\nstrategy=4\n", nullptr, "",
     "  logon strategy:               certificate, then credentials\n"},
    {"an account in the registry", "edition=Software\n", "CORP\\dave", "in the registry",
     "Remembered accounts (in the registry): \n  CORP\\dave\n"},
    {"an account on the token", "edition=E-Tessera\n", "carol", "on the token",
     "Remembered accounts (on the token): \n  carol\n"},
};

void check_report(const std::string& dll, const ReportCase& c) {
    namespace port = dvx::sim::win32port;
    Module module(dll);
    const auto policies = reinterpret_cast<port::PoliciesFunction>(
        reinterpret_cast<void*>(GetProcAddress(module.handle, port::policies_export)));
    const auto remember = reinterpret_cast<port::RememberFunction>(
        reinterpret_cast<void*>(GetProcAddress(module.handle, port::remember_export)));
    if (!check(module.control && policies && remember, "%s: dvxcp_sim.dll loaded with %s and %s", c.name,
               port::policies_export, port::remember_export))
        return;
    std::string report;
    module.set_up(c.settings, &report);
    // A recognisable password so the report can be searched for it: it must never appear there.
    constexpr const char* password = "Report-Pw-73";
    if (c.remember) {
        char error[256] = {};
        // error receives the module's message, shown in the check's output when storing fails.
        const DWORD rc = remember(c.remember, password, error, sizeof error);
        check(rc == 0, "%s: DvxSimRemember(%s) -> %lu %s", c.name, c.remember, static_cast<unsigned long>(rc), error);
    }
    char text[2048] = {};
    const DWORD needed = policies(c.place, text, sizeof text);
    const std::string got = text;
    // The answer is the size needed with the terminating NUL, so on success it equals the text's
    // length plus one.
    check(needed == got.size() + 1 && got.find(c.want) != std::string::npos &&
              got.find(password) == std::string::npos,
          "%s: DvxSimPolicies -> %lu, holds \"%s\" and no password:\n%s", c.name, static_cast<unsigned long>(needed),
          c.want, text);
    // small starts non-empty ('x') so leaving it empty is observable: a too-short buffer must get
    // the needed size back and an empty string, not a truncated text.
    char small[16] = {'x'};
    check(policies(c.place, small, sizeof small) == needed && small[0] == '\0',
          "%s: a text of 16 bytes -> the size needed (%lu), left empty", c.name, static_cast<unsigned long>(needed));
    // An empty name, a null name and a null password must each be refused with 87, so no error
    // buffer is passed.
    check(remember("", password, nullptr, 0) == error_invalid_parameter &&
              remember(nullptr, password, nullptr, 0) == error_invalid_parameter &&
              remember("erin", nullptr, nullptr, 0) == error_invalid_parameter,
          "%s: DvxSimRemember without a name or a password -> 87", c.name);
}

template <class Function>
Function module_export(const Module& module, const char* name) {
    // GetProcAddress cast to the export's function type through void*; null when the module lacks
    // the export.
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module.handle, name)));
}

// The token as DvxSimTokenState gives it, "" without one.
std::string token_state(const Module& module) {
    const auto state = module_export<dvx::sim::win32port::TokenStateFunction>(module, dvx::sim::win32port::token_state_export);
    // A first call with no buffer gives the size needed with the NUL; a missing export or a size
    // of 0 leaves text empty.
    std::string text(state ? state(nullptr, 0) : 0, '\0');
    // The second call must report the same size or the state counts as absent; the NUL written
    // into the last slot is then dropped, so a size of 5 leaves 4 characters.
    if (text.empty() || state(text.data(), static_cast<std::uint32_t>(text.size())) != text.size()) return {};
    text.pop_back();
    return text;
}

std::string help_desk(const Module& module) {
    // Before and after compare equal when both calls fail with "", as well as when both give the
    // same response.
    const auto answer = module_export<dvx::sim::win32port::HelpDeskFunction>(module, dvx::sim::win32port::help_desk_export);
    // Zero-filled so whatever the export leaves unwritten reads as the end of the string.
    char response[17] = {};
    if (!answer || answer("00112233445566778899AABBCCDDEEFF", response, sizeof response) != 0) return {};
    return response;
}

struct CardCase {
    const char* machine;
    const char* action;
    // The value DvxSimCard must return for this action.
    DWORD answer;
    bool logon_scenario;  // the module's logon scenario runs after the move (its driver requests)
    // Expected after the move and, where it runs, the logon scenario.
    const char* card;     // the report's card= afterwards
};

// DvxSimCard takes a script's card step: each form on a Bastion machine (whose driver carries the
// token's commands and answers the logon scenario's requests), the words it refuses, and a
// machine without a token. The token's state and the help desk's key stay the logon token's
// while another token is in the reader.
constexpr CardCase card_cases[] = {
    {"edition=Bastion\ncard=out\n", "insert", 0, false, "in"},
    {"edition=Bastion\n", "remove", 0, false, "out"},
    {"edition=Bastion\n", "swap", 0, false, "other"},
    {"edition=Bastion\ncard=other\n", "insert", 0, false, "in"},
    {"edition=Bastion\n", "remove +0", 0, false, "out"},
    {"edition=Bastion\n", "swap +600000", 0, false, "in"},
    {"edition=Bastion\n", "remove #1", 0, true, "out"},
    {"edition=Bastion\n", "remove #100000", 0, true, "in"},
    {"edition=Bastion\n", "remove @verify", 0, true, "in"},
    {"edition=E-Tessera\n", "remove +0", 0, false, "out"},
    {"edition=Bastion\n", "insert #2", error_invalid_parameter, false, "in"},
    {"edition=Bastion\n", "swap @verify", error_invalid_parameter, false, "in"},
    {"edition=Bastion\n", "remove  #2", error_invalid_parameter, false, "in"},
    {"edition=Bastion\n", "remove #2x", error_invalid_parameter, false, "in"},
    {"edition=Bastion\n", "remove +12345678901", error_invalid_parameter, false, "in"},
    {"edition=Bastion\n", "eject", error_invalid_parameter, false, "in"},
    {"edition=Bastion\n", "", error_invalid_parameter, false, "in"},
    {"edition=Software\n", "remove #3", error_not_found, false, "none"},
    {"edition=Software\n", "swap", error_not_found, false, "none"},
};

void check_card_moves(const std::string& dll) {
    for (const CardCase& c : card_cases) {
        // A fresh module per case, so each move starts from the machine in its own settings only.
        Module module(dll);
        const auto card = module_export<dvx::sim::win32port::CardFunction>(module, dvx::sim::win32port::card_export);
        // A missing export fails once and ends all card cases, since every case would fail the
        // same way.
        if (!module.control || !card) {
            check(false, "dvxcp_sim.dll exports %s", dvx::sim::win32port::card_export);
            return;
        }
        std::string report;
        module.set_up(c.machine, &report);
        // Both taken before the move: whatever the move puts in the reader, neither the token's
        // state nor the help desk's response may change.
        const std::string state_before = token_state(module);
        const std::string help_desk_before = help_desk(module);
        const DWORD rc = card(c.action);
        // Some moves depend on the scenario's driver requests: with them, "remove #1" ends with
        // card=out, while "remove #100000" and "remove @verify" still find card=in.
        if (c.logon_scenario) {
            dvx::simdll::ScenarioOutcome outcome;
            dvx::simdll::run_logon_scenario(module.get_class_object, &outcome);
        }
        module.set_up(nullptr, &report);
        // The %.*s width from strcspn prints the machine's first settings line.
        check(rc == c.answer && report_value(report, "card") == c.card,
              "%.*s: DvxSimCard(\"%s\")%s -> %lu, card=%s (want %lu, %s)", static_cast<int>(std::strcspn(c.machine, "\n")),
              c.machine, c.action, c.logon_scenario ? " and the logon scenario" : "", static_cast<unsigned long>(rc),
              report_value(report, "card").c_str(), static_cast<unsigned long>(c.answer), c.card);
        check(token_state(module) == state_before && help_desk(module) == help_desk_before,
              "%.*s: DvxSimCard(\"%s\"): the token's state and the help desk's response are the logon token's",
              static_cast<int>(std::strcspn(c.machine, "\n")), c.machine, c.action);
    }
}

// DvxSimDriverState hands out the driver as the module left it, and driver_state= puts it back
// over the settings' own password on the next machine: a program that loads the module afresh for
// each logon screen keeps the driver's password. A state that does not fit leaves no driver.
void check_driver_state(const std::string& dll) {
    Module module(dll);
    const auto state_of = reinterpret_cast<dvx::sim::win32port::DriverStateFunction>(
        reinterpret_cast<void*>(GetProcAddress(module.handle, dvx::sim::win32port::driver_state_export)));
    if (!check(module.control && state_of, "dvxcp_sim.dll exports %s", dvx::sim::win32port::driver_state_export))
        return;
    // Two-call read of the driver state: its size with a null buffer, then the text; the trailing
    // NUL is dropped only when both calls agree on the size, and a size of 0 gives an empty
    // string.
    const auto state_now = [&] {
        std::string text(state_of(nullptr, 0), '\0');
        if (!text.empty() && state_of(text.data(), static_cast<DWORD>(text.size())) == text.size()) text.pop_back();
        return text;
    };
    std::string report;
    module.set_up("edition=Software\npassword=First-Pw-1\n", &report);
    const std::string first = state_now();
    char small[8] = {'#'};
    // small starts with '#' so the check sees that a too-short buffer is left empty and gets the
    // needed size back.
    const DWORD needed = state_of(small, sizeof small);
    // The state must be longer than 24 characters, and the size needed must be its length plus
    // one.
    check(first.size() > 2 * 12 && needed == first.size() + 1 && small[0] == '\0',
          "DvxSimDriverState: %u digit(s); a buffer of 8 bytes -> %lu needed (want %u), left empty",
          static_cast<unsigned>(first.size()), static_cast<unsigned long>(needed), static_cast<unsigned>(first.size() + 1));

    // A second machine with another password must give a different state; then the first state is
    // carried in beside that password, and driver_state= must win over password=.
    module.set_up("edition=Software\npassword=Other-Pw-2\n", &report);
    const std::string other = state_now();
    const std::string carried = "edition=Software\npassword=Other-Pw-2\ndriver_state=" + first + "\n";
    const DWORD rc = module.set_up(carried.c_str(), &report);
    check(other != first && rc == 0 && state_now() == first,
          "driver_state= puts the first machine's driver back over password= (-> %lu)", static_cast<unsigned long>(rc));

    struct Bad {
        const char* what;
        std::string state;
    };
    // The first two bad states each differ from the good one in a single way: the first two
    // characters made non-hexadecimal, or the last two cut off.
    const Bad bad[] = {{"not hexadecimal", "zz" + first.substr(2)},
                       {"cut short", first.substr(0, first.size() - 2)},
                       {"a password of 33 characters", "21000000" + std::string(66, '1') + first.substr(8 + 2 * 10)}};
    for (const Bad& b : bad) {
        const std::string settings = "edition=Software\ndriver_state=" + b.state + "\n";
        const DWORD answer = module.set_up(settings.c_str(), &report);
        // A refused state must name driver_state as the error and leave no driver at all, not the
        // previous machine's.
        check(answer == error_invalid_parameter && report_value(report, "error") == "driver_state" &&
                  report_value(report, "driver") == "none",
              "driver_state= %s -> %lu, error=%s, driver=%s (want 87, driver_state, none)", b.what,
              static_cast<unsigned long>(answer), report_value(report, "error").c_str(),
              report_value(report, "driver").c_str());
    }
    // With no security driver there is no state to hand out, so the size query answers 0.
    module.set_up("driver=none\n", &report);
    check(state_of(nullptr, 0) == 0, "DvxSimDriverState without a security driver -> 0");
}

// DvxSimCardPasswordIs: the card's own check of the Dorvanix password it keeps.
void check_card_password(const std::string& dll) {
    Module module(dll);
    const auto is = reinterpret_cast<dvx::sim::win32port::CardPasswordFunction>(
        reinterpret_cast<void*>(GetProcAddress(module.handle, dvx::sim::win32port::card_password_export)));
    if (!check(module.control && is, "dvxcp_sim.dll exports %s", dvx::sim::win32port::card_password_export)) return;
    std::string report;
    // With the token edition's password set, that password must answer 0, another one 1 and a null
    // one 87.
    module.set_up("edition=E-Tessera\npassword=Tessera-7\n", &report);
    const DWORD right = is("Tessera-7"), wrong = is("Tessera-8"), none = is(nullptr);
    // On a machine without a token the same call must answer 1168.
    module.set_up("edition=Software\n", &report);
    const DWORD no_card = is("Secret12");
    check(right == 0 && wrong == 1 && none == error_invalid_parameter && no_card == 1168,
          "DvxSimCardPasswordIs: the card's password -> %lu, another -> %lu, none -> %lu, no token -> %lu "
          "(want 0, 1, 87, 1168)",
          static_cast<unsigned long>(right), static_cast<unsigned long>(wrong), static_cast<unsigned long>(none),
          static_cast<unsigned long>(no_card));
}

using CredIsProtectedFn = BOOL(WINAPI*)(LPWSTR text, int* protection_type);
using CredProtectFn = BOOL(WINAPI*)(BOOL as_self, LPWSTR text, DWORD chars, LPWSTR out, DWORD* out_chars,
                                    int* protection_type);
using CredUnprotectFn = BOOL(WINAPI*)(BOOL as_self, LPWSTR text, DWORD chars, LPWSTR out, DWORD* out_chars);

// Four hexadecimal digits for each unit of text, as a stand-in's form would show it unmasked.
std::wstring plain_hex(const std::wstring& text) {
    // Four upper-case digits per 16-bit unit, so L"Ab" becomes L"00410062"; each half of a
    // surrogate pair gets its own four digits.
    std::wstring hex;
    for (wchar_t c : text) {
        wchar_t digits[5] = {};
        // A size of 5 holds the four digits and the NUL.
        std::swprintf(digits, 5, L"%04X", static_cast<unsigned>(c));
        hex += digits;
    }
    return hex;
}

// The stand-in for CredProtectW and its kin: the sizes and errors of Windows' contract, its own
// output recognised as protected, the password never in that output, and undone exactly.
void check_credential_standin(const std::string& dll) {
    Module module(dll);
    const auto lookup = reinterpret_cast<dvx::sim::win32port::CredentialLookup>(
        reinterpret_cast<void*>(GetProcAddress(module.handle, dvx::sim::win32port::credential_export)));
    if (!check(lookup != nullptr, "dvxcp_sim.dll exports %s", dvx::sim::win32port::credential_export)) return;
    const auto is_protected = reinterpret_cast<CredIsProtectedFn>(lookup("CredIsProtectedW"));
    const auto protect = reinterpret_cast<CredProtectFn>(lookup("CredProtectW"));
    const auto unprotect = reinterpret_cast<CredUnprotectFn>(lookup("CredUnprotectW"));
    // Exactly the three names must be handed out; a lookup for CredReadW must return null.
    if (!check(is_protected && protect && unprotect && !lookup("CredReadW"),
               "DvxSimCredential hands out the three stand-ins and nothing else"))
        return;

    // An ASCII text, the empty text, non-ASCII characters including one outside the Basic
    // Multilingual Plane (two UTF-16 units), and one repeated character.
    const wchar_t* const passwords[] = {L"Kx7-Kanarie-Pw-41", L"", L"P\u00e4ssw\u00f6rd-\u20ac-\U0001F511", L"aaaaaaaa"};
    for (const wchar_t* password : passwords) {
        std::wstring in(password);
        // chars counts the terminating NUL.
        const DWORD chars = static_cast<DWORD>(in.size() + 1);
        const DWORD want = 3 + 4 * static_cast<DWORD>(in.size()) + 1;
        DWORD needed = 0;
        // Cleared so the error read afterwards cannot be left over from an earlier call.
        SetLastError(0);
        // With no output buffer the call must fail with 122 and put the size needed in needed.
        const BOOL sized = protect(FALSE, in.data(), chars, nullptr, &needed, nullptr);
        const DWORD sized_error = GetLastError();
        std::wstring out(want, L'#');
        // One unit short must fail the same way, report the full size in small and write nothing,
        // which the untouched '#' in out[0] shows.
        DWORD small = want - 1;
        const BOOL too_small = protect(FALSE, in.data(), chars, out.data(), &small, nullptr);
        const DWORD small_error = GetLastError();
        check(!sized && sized_error == error_insufficient_buffer && needed == want && !too_small &&
                  small_error == error_insufficient_buffer && small == want && out[0] == L'#',
              "CredProtectW stand-in, %u unit(s): no or a too small buffer -> error %lu/%lu, %lu/%lu units needed "
              "(want 122, %lu), nothing written",
              static_cast<unsigned>(in.size()), sized_error, small_error, needed, small, want);

        DWORD out_chars = want;
        int type = cred_unprotected;
        const BOOL ok = protect(FALSE, in.data(), chars, out.data(), &out_chars, &type);
        // out_chars counts the NUL, so the text is cut to out_chars - 1 units; a zero or oversized
        // count empties it.
        out.resize(out_chars > 0 && out_chars <= out.size() ? out_chars - 1 : 0);
        // The output must hold neither the password nor its hex form from plain_hex; the empty
        // password passes trivially.
        const bool hidden = (in.empty() || out.find(in) == std::wstring::npos) &&
                            (in.empty() || out.find(plain_hex(in)) == std::wstring::npos);
        // Every output must begin with the three-unit "@@D" prefix counted in want.
        check(ok && out_chars == want && type != cred_unprotected && out.compare(0, 3, L"@@D") == 0 && hidden,
              "CredProtectW stand-in, %u unit(s): %lu units \"%.12ls...\", type %d, the password not in it",
              static_cast<unsigned>(in.size()), out_chars, out.c_str(), type);

        int out_type = cred_unprotected;
        int in_type = cred_unprotected + 7;
        const BOOL asked_out = is_protected(out.data(), &out_type);
        const BOOL asked_in = is_protected(in.data(), &in_type);
        check(asked_out && out_type != cred_unprotected && asked_in && in_type == cred_unprotected,
              "CredIsProtectedW stand-in, %u unit(s): its output type %d, the password type %d (want >0, 0)",
              static_cast<unsigned>(in.size()), out_type, in_type);

        // back fits the password and its NUL, but back_small offers one unit fewer, so the first
        // call must fail with 122 and report chars, the size with the NUL.
        std::wstring back(in.size() + 1, L'#');
        DWORD back_small = static_cast<DWORD>(in.size());
        const BOOL back_too_small = unprotect(FALSE, out.data(), static_cast<DWORD>(out.size() + 1), back.data(), &back_small);
        const DWORD back_error = GetLastError();
        DWORD back_chars = static_cast<DWORD>(back.size());
        // With the full buffer the password must come back exactly, terminated by a NUL.
        const BOOL undone = unprotect(FALSE, out.data(), static_cast<DWORD>(out.size() + 1), back.data(), &back_chars);
        check(!back_too_small && back_error == error_insufficient_buffer && back_small == chars && undone &&
                  back_chars == chars && back.compare(0, in.size(), in) == 0 && back[in.size()] == L'\0',
              "CredUnprotectW stand-in, %u unit(s): a too small buffer -> %lu (%lu units), then the password back",
              static_cast<unsigned>(in.size()), back_error, back_small);
        // The recovered password is zeroed before back goes out of scope.
        SecureZeroMemory(back.data(), back.size() * sizeof(wchar_t));
    }

    // A text the stand-in did not make is not its to undo.
    const wchar_t* const foreign[] = {L"Kx7-Kanarie-Pw-41", L"@@D12", L"@@D12G4", L"@@Dabcd"};
    for (const wchar_t* text : foreign) {
        std::wstring in(text);
        wchar_t out[32] = {};
        DWORD out_chars = 32;
        const BOOL ok = unprotect(FALSE, in.data(), static_cast<DWORD>(in.size() + 1), out, &out_chars);
        const DWORD error = GetLastError();
        int type = cred_unprotected + 7;
        const BOOL asked = is_protected(in.data(), &type);
        // Each must be refused with 87, while CredIsProtectedW itself succeeds and calls the text
        // unprotected.
        check(!ok && error == error_invalid_parameter && asked && type == cred_unprotected,
              "\"%ls\": CredUnprotectW stand-in -> error %lu (want 87), not taken as protected (type %d)", text, error,
              type);
    }
}

// The shipped module in the same folder must lack every test export checked here and, with no
// driver on the machine, decline the logon scenario with E_NOTIMPL and release its provider fully.
void check_shipped(const std::string& dll) {
    Module module(dll);
    if (!check(module.handle && module.get_class_object, "dvxcp.dll loaded")) return;
    // The Module constructor has already looked the control export up, so a null control means it
    // is absent.
    check(module.control == nullptr, "dvxcp.dll has no %s export", dvx::sim::win32port::control_export);
    check(GetProcAddress(module.handle, dvx::sim::win32port::credential_export) == nullptr, "dvxcp.dll has no %s export",
          dvx::sim::win32port::credential_export);
    for (const char* name : {dvx::sim::win32port::policies_export, dvx::sim::win32port::remember_export})
        check(GetProcAddress(module.handle, name) == nullptr, "dvxcp.dll has no %s export", name);
    dvx::simdll::ScenarioOutcome outcome;
    const bool ran = dvx::simdll::run_logon_scenario(module.get_class_object, &outcome);
    check(ran && outcome.set_usage_scenario == e_notimpl && outcome.released,
          "dvxcp.dll: SetUsageScenario(CPUS_LOGON) without the security driver -> 0x%08lX (want E_NOTIMPL)",
          static_cast<unsigned long>(outcome.set_usage_scenario));
}

std::string program_folder() {
    // One byte more than the MAX_PATH passed, zero-filled, so the text stays terminated even when
    // the path is cut.
    char path[MAX_PATH + 1] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string p = path;
    const std::size_t slash = p.find_last_of("\\/");
    // The folder is everything before the last slash or backslash; a path with neither gives ".".
    return slash == std::string::npos ? std::string(".") : p.substr(0, slash);
}

}  // namespace

int main(int argc, char** argv) {
    // The first argument, when given, replaces the program's own folder for both modules.
    const std::string folder = argc > 1 ? argv[1] : program_folder();
    const std::string sim_dll = folder + "\\dvxcp_sim.dll";
    // Each edition case builds its own Module, so each one loads the module afresh.
    for (const EditionCase& c : edition_cases) check_edition(sim_dll, c);
    check_control_answers(sim_dll);
    for (const ReportCase& c : report_cases) check_report(sim_dll, c);
    check_card_moves(sim_dll);
    check_driver_state(sim_dll);
    check_card_password(sim_dll);
    check_credential_standin(sim_dll);
    check_shipped(folder + "\\dvxcp.dll");
    // Every check has reported its result by now, and finish's answer becomes the exit code.
    return dvx::smoke::finish();
}
