// The machine's settings as both builds read them: the defaults, and what an edition keeps where.
#include <cctype>
#include <string>

#include "demo_machine.h"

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
