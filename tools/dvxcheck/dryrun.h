// The dry run: what dvxcheck learned by loading the installed provider the way the logon user
// interface does, turned into one line per check (ok / warning / FAILED, with the reason) and
// an exit code. This part is plain C++ over the facts a port gathered (dryrun_win32.cpp on
// Windows): the registration, how the loading process ended, what the provider answered for
// each scenario and the lines the module appended to its log meanwhile.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dvxcheck::dryrun {

// Exit codes of the dry run (--help lists them). 2 is a wrong command line, as for --explain.
enum Exit : int {
    works = 0,            // a logon through the provider would work
    not_registered = 5,   // no registration of the provider's class (or no InprocServer32 path)
    cannot_load = 6,      // the registered module is missing or COM cannot create the provider
    crashed = 7,          // the provider crashed, or did not answer within the time allowed
    no_driver = 8,        // the provider says the security driver is unavailable
    logon_declined = 9,   // the provider declines the logon tile for another reason
    no_framework = 10,    // the policy needs the finger and the fingerprint framework cannot be used
    not_listed = 11,      // no key of the provider in the logon user interface's list of providers
    disabled = 12,        // its key there has Disabled set
    excluded = 13,        // the machine policy ExcludedCredentialProviders names the provider
    wrong_module = 14,    // the registered file is no module of the logon user interface's machine type
};

enum class Level { ok, warning, failed };

struct Check {
    std::string name;
    Level level = Level::ok;
    std::string text;
};

enum class Registration { registered, not_registered, file_missing };
enum class ChildEnd { finished, crashed, timed_out, not_started };
enum class LogState { writable, not_writable, missing };

// One entry of the log file's access list: allowed or denied, the access mask, and whom it
// names as a SID text ("S-1-5-11").
struct AccessEntry {
    bool allow = true;
    std::uint32_t mask = 0;
    std::string sid;
};

// The log file's access list as the dry run read it (Windows: GetFileSecurity).
struct LogAccess {
    bool read = false;            // false: not read; why_not tells why
    std::string why_not;
    bool open_to_all = false;     // no access list, or a null one: everybody has full control
    std::vector<AccessEntry> entries;
};

// The groups of standard users (Everyone, Authenticated Users, Users, INTERACTIVE) to which the
// access list gives a right to change the file: to write or append to it, delete it, or change
// its access list or owner. Entries are taken in order, an earlier denial of the same group
// taking the rights it names away.
std::vector<std::string> standard_users_who_may_change(const LogAccess& access);

// Where the machine policy ExcludedCredentialProviders (class ids separated by commas) is read,
// under HKLM: the machine's policy key, and the key the Group Policy template of Windows
// (credentialproviders.admx) writes it to.
inline constexpr std::array<const char*, 2> exclusion_policy_keys = {
    "SOFTWARE\\Policies\\Microsoft\\Windows\\System",
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System",
};

struct Exclusion {
    std::string key;     // one of exclusion_policy_keys
    std::string text;    // the policy's value there
};

// Where the logon user interface looks before it creates any provider: the providers it lists
// (HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Authentication\Credential Providers, one
// key per class id), a Disabled value in a provider's key, and the excluded-providers policy.
struct Listing {
    bool listed = false;               // the provider's key is in the list
    bool disabled_set = false;         // its key has a Disabled value
    std::uint32_t disabled_type = 0;   // the value's registry type (4: a 4-byte number)
    std::uint32_t disabled = 0;        // the number, when it is one
    std::vector<Exclusion> exclusions; // the policy, where it is set
};

// What the registered file's header says it is, against what the loading process can load.
struct ModuleType {
    bool read = false;   // the file's first bytes could be read
    bool fits = false;   // a module of the machine type wanted
    std::string text;    // what it is (and, when it does not fit, why)
};

struct ScenarioRun {
    std::uint32_t scenario = 0;        // 1 logon, 2 unlock, 3 change password
    std::int32_t hr = 0;               // SetUsageScenario's answer
    std::uint32_t fields = 0;          // GetFieldDescriptorCount (after S_OK)
    std::uint32_t tiles = 0;           // GetCredentialCount (after S_OK)
    bool tile_served = false;          // GetCredentialAt(0) gave a credential
    std::uint64_t log_from = 0;        // the log's size before and after the call
    std::uint64_t log_to = 0;
};

struct Facts {
    // Windows: the logon user interface is a 64-bit process (dvxcheck runs under WOW64), which
    // loads no 32-bit module; nothing else is asked then.
    bool logon_screen_64bit = false;
    // The class's registration in the machine's classes (HKLM\SOFTWARE\Classes): the logon user
    // interface runs as the system, whose view of the classes holds no logged-on user's own.
    Registration registration = Registration::not_registered;
    std::string module_path;           // InprocServer32, as registered (environment expanded)
    std::string threading_model;
    std::string user_module_path;      // InprocServer32 of this user's own registration (HKCU), if any
    ModuleType module_type;            // the registered file (when it exists)
    std::string not_loadable_here;     // the host build: why it cannot load a file of that type
    Listing listing;
    ChildEnd child = ChildEnd::not_started;
    std::uint32_t child_code = 0;      // the loading process's exit code
    std::string last_step;             // the step it had begun when it ended
    unsigned timeout_seconds = 0;
    bool create_reported = false;
    std::int32_t create_hr = 0;        // CoCreateInstance's answer
    // How the build names what it did: Windows creates the provider with CoCreateInstance and a
    // crash ends the process with an exception code; the host build calls DllGetClassObject and
    // CreateInstance itself, and a crash is a signal.
    std::string creation = "CoCreateInstance";
    std::string crash_kind = "exception";
    std::vector<ScenarioRun> scenarios;
    std::uint32_t child_process = 0;   // its process id, as the log names it
    std::string log_path;
    std::uint64_t log_start = 0;       // the log's size before the loading process started
    std::string appended;              // what was appended to the log from then on
    LogState log_state = LogState::missing;
    LogAccess log_access;
    std::vector<std::string> restored; // registry values the module changed that were put back
    // What the loading process asked itself, with the product's code, after the provider:
    bool generation_reported = false;
    std::uint32_t generation = 0;      // 5, 4, or 0 when the driver could not tell
    std::uint32_t generation_status = 0;  // then the failure of the query
    bool factors_reported = false;
    bool biometric = false;            // the factors in force include the finger
    bool framework_reported = false;
    std::uint32_t framework_status = 0;   // 0, or the failing step's status
    std::string framework_step;        // "ok", or the step that failed
};

// The loading process reports on its standard output, one line per event:
//   step NAME | created 0xHR | scenario N 0xHR FIELDS TILES SERVED FROM TO |
//   generation G 0xSTATUS | factors PASSWORD BIOMETRIC | framework 0xSTATUS STEP | done
void read_child_report(std::string_view text, Facts& facts);

struct Report {
    std::vector<Check> checks;
    int exit_code = works;
};

Report evaluate(const Facts& facts);

// Whether the logon user interface would create the provider at all, from what the port read
// before loading anything (registration, module type, list, Disabled, policy): the ports load
// the provider only then.
bool logon_screen_creates(const Facts& facts);

std::string render_text(const Report& report);
std::string render_json(const Report& report);
std::string exit_code_meaning(int code);

}  // namespace dvxcheck::dryrun
