// The machine's settings as both builds read them: the defaults, what an edition keeps where, and
// the run under way's settings and session.
#include <cctype>
#include <string>

#include "demo_machine.h"
#include "lsa/secret_wipe.h"

namespace cpsim {

namespace {

bool same_text_ignoring_case(const std::string& a, const char* b) {
    if (a.size() != std::char_traits<char>::length(b)) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string setting(const Settings& s, const char* key) {
    const auto it = s.find(key);
    return it == s.end() ? std::string() : it->second;
}

}  // namespace

Settings effective_settings(const Settings& stored, const MachineChoices& choices) {
    Settings s = stored;
    for (const auto& [k, v] : choices.settings)
        if (k != "debug") s[k] = v;
    s.erase("clock_ms");  // kept by earlier versions; the clock now starts at the current time
    s.emplace("driver", "installed");
    s.emplace("edition", "Software");
    s.emplace("user", "alice");
    s.emplace("password", "Secret12");
    s.emplace("card", "in");
    // The fingers the driver holds for the pre-boot user: the fingerprint edition enrols one.
    s.emplace("fingers", same_text_ignoring_case(s["edition"], "BIO") ? "one" : "none");
    return s;
}

namespace {

RunState g_run;

void wipe_password(Settings& s) {
    if (auto p = s.find("password"); p != s.end()) dvx::sim::lsa::wipe(p->second);
}

}  // namespace

std::string begin_run(const RunMachine& run) {
    end_run();
    g_run.folder = run.folder;
    if (std::string e = read_settings(run.folder, &g_run.stored); !e.empty()) return e;
    g_run.settings = effective_settings(g_run.stored, run.choices);
    for (const auto& choice : run.choices.settings) g_run.chosen.insert(choice.first);
    g_run.session_chosen = run.choices.settings.count("session") > 0;
    return {};
}

RunState& run_state() { return g_run; }

void end_run() {
    wipe_password(g_run.stored);
    wipe_password(g_run.settings);
    g_run = RunState{};
}

const char* setting_mark(const std::string& key) {
    if (g_run.chosen.count(key)) return "  (this run only)";
    return g_run.stored.count(key) ? "" : "  (default)";
}

std::string keep_changed_password(const std::string& password) {
    if (password.empty() || g_run.chosen.count("password")) return {};
    // What machine.conf holds now (the default's password where it holds none): a run stores each
    // change as it comes and once more as it ends, and a password changed back is stored back.
    const auto kept = g_run.stored.find("password");
    const auto started = g_run.settings.find("password");
    if (kept != g_run.stored.end() ? kept->second == password
                                   : started != g_run.settings.end() && started->second == password)
        return {};
    dvx::sim::lsa::wipe(g_run.stored["password"]);
    g_run.stored["password"] = password;
    return write_settings(g_run.folder, g_run.stored);
}

std::string run_session() { return setting(g_run.settings, "session"); }

std::string store_session(const std::string& session) {
    if (g_run.session_chosen || setting(g_run.stored, "session") == session) return {};
    if (session.empty() && !g_run.stored.count("session")) return {};
    g_run.stored["session"] = session;
    return write_settings(g_run.folder, g_run.stored);
}

const Settings& run_settings() { return g_run.settings; }

bool card_edition(const Settings& s) {
    return same_text_ignoring_case(setting(s, "edition"), "E-Tessera") ||
           same_text_ignoring_case(setting(s, "edition"), "BIO");
}

bool driver_carries_token(const Settings& s) {
    return same_text_ignoring_case(setting(s, "edition"), "Bastion") ||
           same_text_ignoring_case(setting(s, "edition"), "Roamer");
}

std::string password_place(const Settings& settings) {
    return card_edition(settings) ? "on the token" : "in the security driver";
}

std::string accounts_place(const Settings& settings) {
    if (card_edition(settings)) return "on the token";
    if (driver_carries_token(settings)) return "on the token, through the security driver";
    return same_text_ignoring_case(setting(settings, "edition"), "Software") ? "in the registry" : "";
}

bool passwords_kept_in_step(const Settings& settings) {
    constexpr std::uint64_t password_sync_bit = 1u << 25;
    std::uint64_t word = 0;
    return !driver_carries_token(settings) && parse_number(setting(settings, "policy_word"), 0xFFFFFFFFu, &word) &&
           (word & password_sync_bit) != 0;
}

}  // namespace cpsim
