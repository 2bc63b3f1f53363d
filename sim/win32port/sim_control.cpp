// DvxSimControl: sets up the simulated machine behind dvxcp_sim.dll's device port from
// machine.conf-style settings and reports what the simulators saw (see sim_control.h).
#include "win32port/sim_control.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/machine.h"
#include "platform/ui.h"
#include "platform/secure_wipe.h"
#include "reader/reader_sim.h"
#include "reader/token_holder.h"
#include "secdrv/fingerprint_cases.h"
#include "secdrv/secdrv_config.h"
#include "secdrv/secdrv_sim.h"

namespace dvx::sim::win32port {

namespace {

namespace reader = dvx::sim::reader;
namespace secdrv = dvx::sim::secdrv;

constexpr std::uint32_t error_invalid_parameter = 87;
constexpr std::uint32_t error_insufficient_buffer = 122;
constexpr std::uint32_t error_not_found = 1168;
constexpr std::size_t max_password = 32;  // the driver keeps a Dorvanix password of up to 32 characters

using Clock = std::chrono::steady_clock;

// A card move due at a time of the real clock (DvxSimCard's +MS).
struct TimedMove {
    Clock::time_point due;
    reader::CardAction action;
};

struct Simulators {
    std::string edition;
    std::shared_ptr<secdrv::SecurityDriver> driver;
    std::shared_ptr<reader::ReaderSim> reader;
    bool reader_through_driver = false;
    std::unique_ptr<reader::TokenHolder> holder;  // the person at the reader, with the reader
    std::vector<TimedMove> timed;                 // in the order they fall due
};

Simulators& simulators() {
    static Simulators s;
    return s;
}

using Settings = std::map<std::string, std::string>;

void wipe(std::string& s) {
    platform::secure_wipe(s.data(), s.size());
    s.clear();
}

// Wipes the settings' copy of the password when it goes.
struct SettingsGuard {
    Settings& settings;
    ~SettingsGuard() {
        for (auto& [name, value] : settings) wipe(value);
    }
};

bool same_ignoring_case(const std::string& a, const char* b) {
    if (a.size() != std::strlen(b)) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool is_fingerprint_case(const std::string& v) {
    secdrv::FingerprintCase c{};
    return secdrv::fingerprint_case_by_name(v, &c);
}

bool is_number(const std::string& v, unsigned long long low = 0, unsigned long long high = 0xFFFFFFFFull) {
    if (v.empty()) return false;
    char* end = nullptr;
    const unsigned long long n = std::strtoull(v.c_str(), &end, 0);
    return *end == '\0' && n >= low && n <= high && v[0] != '-';
}

// "" when every line is known, else the name (or text) of the first line that is not.
std::string parse(const char* text, Settings* out) {
    std::string all(text);
    std::string bad;
    std::size_t start = 0;
    while (start <= all.size() && bad.empty()) {
        std::size_t end = all.find('\n', start);
        if (end == std::string::npos) end = all.size();
        std::string line = all.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        start = end + 1;
        if (line.empty() || line[0] == '#') continue;
        const std::size_t eq = line.find('=');
        const std::string name = eq == std::string::npos ? line : line.substr(0, eq);
        std::string value = eq == std::string::npos ? std::string() : line.substr(eq + 1);
        wipe(line);
        const bool known = eq != std::string::npos &&
                           ((name == "driver" && (value == "installed" || value == "absent" || value == "none")) ||
                            (name == "card" && (value == "in" || value == "out" || value == "other")) || name == "edition" ||
                            name == "user" || name == "password" || name == "token" || name == "driver_state" ||
                            (name == "fingers" && is_fingerprint_case(value)) ||
                            ((name == "auth_mode" || name == "policy_word" || name == "insert_card_at" ||
                              name == "remove_card_at") &&
                             is_number(value)) ||
                            (name == "oem" && is_number(value, 0, 255)) ||
                            (name == "strategy" && is_number(value, 1, 4)) ||
                            (name == "crypto_sub_status" && (value == "written" || value == "untouched")));
        if (!known) bad = name.empty() ? "(empty name)" : name;
        (*out)[name] = value;
        wipe(value);
    }
    wipe(all);
    return bad;
}

void install(Settings& s) {
    Simulators& sims = simulators();
    sims = Simulators{};
    host::install_machine();
    s.emplace("driver", "installed");
    s.emplace("edition", "Software");
    s.emplace("user", "alice");
    s.emplace("password", "Secret12");
    s.emplace("card", "in");
    if (s["driver"] != "installed") return;

    const std::string& edition = s["edition"];
    const bool card_keeps_password = same_ignoring_case(edition, "E-Tessera") || same_ignoring_case(edition, "BIO");
    const bool through_driver = same_ignoring_case(edition, "Bastion") || same_ignoring_case(edition, "Roamer");
    auto config = secdrv::demo_config(edition, s["user"], s["password"]);
    if (s.count("auth_mode")) config.authentication_mode = static_cast<std::uint32_t>(std::strtoul(s["auth_mode"].c_str(), nullptr, 0));
    if (s.count("policy_word")) config.policy_word1 = static_cast<std::uint32_t>(std::strtoul(s["policy_word"].c_str(), nullptr, 0));
    if (s.count("crypto_sub_status")) config.crypto_sub_status_untouched = s["crypto_sub_status"] == "untouched";
    if (s.count("oem"))
        if (std::uint8_t* sector = secdrv::boot_configuration_sector(config))
            sector[106] = static_cast<std::uint8_t>(std::strtoul(s["oem"].c_str(), nullptr, 0));
    if (s.count("strategy")) {
        // The strategy is the single sign-on policy (top two bits of the user policy byte) plus one.
        const auto sso_policy = static_cast<std::uint32_t>(std::strtoul(s["strategy"].c_str(), nullptr, 0) - 1);
        config.policy_word0 = (config.policy_word0 & ~0xC0u) | (sso_policy << 6);
    }
    if (secdrv::FingerprintCase fingers{}; s.count("fingers") && secdrv::fingerprint_case_by_name(s["fingers"], &fingers))
        config.fingerprint_data = secdrv::fingerprint_case_data(fingers);
    if (card_keeps_password || through_driver) {
        reader::share_keys(reader::demo_reader(), config);
        config.card_status = s["card"] != "out" ? 1u : 0u;
    }
    // On "E-Tessera" and "BIO" the token keeps the pre-boot password: the driver leaves its
    // check and its change to the card.
    if (card_keeps_password) config.driver_generation = 4;
    sims.edition = edition;
    sims.driver = secdrv::install(std::move(config));
    if (!card_keeps_password && !through_driver) return;

    reader::ReaderConfig card = reader::demo_reader();
    card.card_present = s["card"] != "out";
    card.card.password_block = reader::password_value(s["password"]);
    reader::set_history(card.card, 0, card.card.password_block);
    sims.reader = reader::install(std::move(card), through_driver ? std::vector<std::string>{}
                                                                   : std::vector<std::string>{reader::reader_device_name});
    sims.reader_through_driver = through_driver;
    if (through_driver) reader::route_through_driver(*sims.reader, *sims.driver);
}

// A card move due on the real clock is made just before the next request reaches the security
// driver or the reader after its time (nothing sees the card before that), or before the next
// call of an export: so it is made on the thread that asks the simulators, never beside it.
void make_due_moves() {
    Simulators& sims = simulators();
    const Clock::time_point now = Clock::now();
    while (!sims.timed.empty() && sims.timed.front().due <= now) {
        const reader::CardAction action = sims.timed.front().action;
        sims.timed.erase(sims.timed.begin());
        if (sims.holder) sims.holder->move_now(action);
    }
}

class TimedConnection : public host::DeviceConnection {
public:
    explicit TimedConnection(std::unique_ptr<host::DeviceConnection> inner) : inner_(std::move(inner)) {}
    bool control(std::uint32_t code, std::span<std::uint8_t> inout, std::uint32_t* error) override {
        make_due_moves();
        return inner_->control(code, inout, error);
    }

private:
    std::unique_ptr<host::DeviceConnection> inner_;
};

class TimedDevice : public host::Device {
public:
    explicit TimedDevice(std::shared_ptr<host::Device> inner) : inner_(std::move(inner)) {}
    std::unique_ptr<host::DeviceConnection> open(std::uint32_t* error) override {
        make_due_moves();
        auto connection = inner_->open(error);
        if (!connection) return connection;
        return std::make_unique<TimedConnection>(std::move(connection));
    }

private:
    std::shared_ptr<host::Device> inner_;
};

// With the token restored: the person at the reader, the token the settings put in, the moves
// at the reader's requests, and the devices the module opens seen through the timed moves.
void hold_token(Settings& s) {
    Simulators& sims = simulators();
    if (!sims.reader) return;
    sims.holder = std::make_unique<reader::TokenHolder>(sims.reader, sims.driver.get(), sims.reader_through_driver);
    if (s["card"] == "other") sims.holder->move_now(reader::CardAction::swap);
    if (s.count("insert_card_at"))
        sims.holder->move_at_reader_request(std::strtoull(s["insert_card_at"].c_str(), nullptr, 0), reader::CardAction::insert);
    if (s.count("remove_card_at"))
        sims.holder->move_at_reader_request(std::strtoull(s["remove_card_at"].c_str(), nullptr, 0), reader::CardAction::remove);
    host::machine().register_device(secdrv::device_name, std::make_shared<TimedDevice>(sims.driver));
    if (!sims.reader_through_driver)
        host::machine().register_device(reader::reader_device_name, std::make_shared<TimedDevice>(sims.reader));
}

const char* card_place() {
    const Simulators& sims = simulators();
    if (!sims.holder) return "none";
    // Where the driver carries the token's commands, its token status is what the module sees.
    const bool present = sims.reader_through_driver ? (sims.driver->config().card_status & 1u) != 0
                                                    : sims.reader->config().card_present;
    if (!present) return "out";
    return sims.holder->stranger_in() ? "other" : "in";
}

// The token as the module left it (sim_control.h, DvxSimTokenState): the card's password value
// and retry counter, the contents of its files (dedicated files and their files in order), and
// the security driver's single sign-on area, as bytes; written as hexadecimal digits.
void put_u32(std::string& out, std::size_t n) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((n >> (8 * i)) & 0xFF);
}

std::string token_state_bytes() {
    const Simulators& sims = simulators();
    std::string out;
    if (!sims.holder) return out;
    const reader::CardConfig& card = sims.holder->logon_card();
    const std::vector<std::uint8_t> no_area;
    const std::vector<std::uint8_t>& area = sims.driver ? sims.driver->config().sso_area : no_area;
    std::size_t size = card.password_block.size() + 1 + 4 + area.size();
    for (const reader::CardDf& df : card.dfs)
        for (const auto& [id, file] : df.files) size += 4 + file.content.size();
    out.reserve(size);  // grown in place: no buffer given up on the way holds the card's secrets
    out.assign(card.password_block.begin(), card.password_block.end());
    out += static_cast<char>(card.tries_left);
    for (const reader::CardDf& df : card.dfs)
        for (const auto& [id, file] : df.files) {
            put_u32(out, file.content.size());
            out.append(file.content.begin(), file.content.end());
        }
    put_u32(out, area.size());
    out.append(area.begin(), area.end());
    return out;
}

// Wipes a state's bytes on every way out of the function that holds them.
struct WipeBytes {
    std::vector<std::uint8_t>& bytes;
    ~WipeBytes() { platform::secure_wipe(bytes.data(), bytes.size()); }
};

// Lowercase hexadecimal digits (the states' form) back into bytes (reserved once, so that no
// copy is left behind); false for any other text.
bool from_hex(const std::string& hex, std::vector<std::uint8_t>* bytes) {
    if (hex.size() % 2) return false;
    bytes->reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const auto digit = [](char c) {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            return -1;
        };
        const int hi = digit(hex[i]), lo = digit(hex[i + 1]);
        if (hi < 0 || lo < 0) return false;
        bytes->push_back(static_cast<std::uint8_t>(hi << 4 | lo));
    }
    return true;
}

// The security driver as the module left it (sim_control.h, DvxSimDriverState): what the module
// changes in the driver and a driver keeps while the machine runs: the Dorvanix password, the
// earlier passwords a change may not take again (newest first), and the wrong passwords its token
// commands still allow. Each text as its length (4 bytes, little-endian) and its bytes.
std::string driver_state_bytes() {
    const Simulators& sims = simulators();
    std::string out;
    if (!sims.driver) return out;
    const secdrv::Config& c = sims.driver->config();
    std::size_t size = 3 * 4 + c.password.size();
    for (const std::string& earlier : c.password_history) size += 4 + earlier.size();
    out.reserve(size);  // grown in place: no buffer given up on the way holds a password
    put_u32(out, c.password.size());
    out += c.password;
    put_u32(out, c.password_history.size());
    for (const std::string& earlier : c.password_history) {
        put_u32(out, earlier.size());
        out += earlier;
    }
    put_u32(out, static_cast<std::uint32_t>(c.token_tries_left < 0 ? 0 : c.token_tries_left));
    return out;
}

// Puts the driver state back on the machine just installed; false (nothing changed) when it does
// not fit that machine's driver: a password longer than it takes, more earlier passwords than it
// keeps, more tries than its token allows.
bool restore_driver_state(const std::string& hex) {
    Simulators& sims = simulators();
    std::vector<std::uint8_t> bytes;
    const WipeBytes wiped{bytes};
    if (!sims.driver || !from_hex(hex, &bytes)) return false;
    secdrv::Config& config = sims.driver->config();
    std::size_t at = 0;
    const auto take_u32 = [&](std::size_t* n) {
        if (bytes.size() - at < 4) return false;
        *n = static_cast<std::size_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                                      static_cast<std::uint32_t>(bytes[at + 3]) << 24);
        at += 4;
        return true;
    };
    const auto take_text = [&](std::string* text) {
        std::size_t n = 0;
        if (!take_u32(&n) || n > max_password || bytes.size() - at < n) return false;
        text->assign(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
        return true;
    };
    std::string password;
    std::vector<std::string> history;
    std::size_t count = 0, tries = 0;
    bool fits = take_text(&password) && take_u32(&count) && count <= config.history_depth;
    if (fits) history.reserve(count);  // no earlier password is moved and left behind
    for (std::size_t i = 0; fits && i < count; ++i) fits = take_text(&history.emplace_back());
    fits = fits && take_u32(&tries) && tries <= static_cast<std::size_t>(config.token_max_tries) && at == bytes.size();
    if (fits) {
        config.password.swap(password);
        config.password_history.swap(history);
        config.token_tries_left = static_cast<int>(tries);
    }
    // What was taken out (the old values when it fit) goes wiped.
    wipe(password);
    for (std::string& earlier : history) wipe(earlier);
    return fits;
}

// Puts the token state back on the machine just installed; false (nothing changed) when it
// does not fit that machine's token.
bool restore_token_state(const std::string& hex) {
    Simulators& sims = simulators();
    std::vector<std::uint8_t> bytes;
    const WipeBytes wiped{bytes};
    if (!sims.reader || !from_hex(hex, &bytes)) return false;
    std::size_t at = 0;
    const auto take = [&](std::size_t n, std::vector<std::uint8_t>* into) {
        if (bytes.size() - at < n) return false;
        if (into) into->assign(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
        return true;
    };
    const auto take_u32 = [&](std::size_t* n) {
        std::vector<std::uint8_t> b;
        if (!take(4, &b)) return false;
        *n = static_cast<std::size_t>(b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24);
        return true;
    };
    reader::CardConfig card = sims.reader->config().card;
    std::vector<std::uint8_t> field;
    if (!take(card.password_block.size() + 1, &field)) return false;
    std::copy_n(field.begin(), card.password_block.size(), card.password_block.begin());
    card.tries_left = field.back();
    for (reader::CardDf& df : card.dfs)
        for (auto& [id, file] : df.files) {
            std::size_t n = 0;
            if (!take_u32(&n) || !take(n, &file.content)) return false;
        }
    std::size_t n = 0;
    std::vector<std::uint8_t> area;
    if (!take_u32(&n) || !take(n, &area) || at != bytes.size()) return false;
    if (!area.empty() && (!sims.driver || area.size() != sims.driver->config().sso_area.size())) return false;
    sims.reader->config().card = std::move(card);
    if (!area.empty()) sims.driver->config().sso_area = std::move(area);
    return true;
}

// A state as lowercase hexadecimal digits into state (zero-terminated) when size is enough;
// answers the size it needs, terminator included, or 0 for no state. The bytes are wiped.
std::uint32_t write_state(std::string& bytes, char* state, std::uint32_t size) {
    if (state && size) state[0] = '\0';
    if (bytes.empty()) return 0;
    const std::uint32_t needed = static_cast<std::uint32_t>(bytes.size() * 2 + 1);
    if (state && size >= needed) {
        constexpr char digits[] = "0123456789abcdef";
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const auto b = static_cast<unsigned char>(bytes[i]);
            state[2 * i] = digits[b >> 4];
            state[2 * i + 1] = digits[b & 15];
        }
        state[bytes.size() * 2] = '\0';
    }
    wipe(bytes);
    return needed;
}

std::string report_text(const std::string& error) {
    const Simulators& sims = simulators();
    std::string r;
    if (!error.empty()) r += "error=" + error + "\n";
    r += std::string("driver=") + (sims.driver ? "installed" : "none") + "\n";
    r += "edition=" + sims.edition + "\n";
    r += "driver_requests=" + std::to_string(sims.driver ? sims.driver->request_count() : 0) + "\n";
    r += "driver_handles=" + std::to_string(sims.driver ? sims.driver->open_handles() : 0) + "\n";
    r += std::string("reader=") + (!sims.reader ? "none" : sims.reader_through_driver ? "through-driver" : "installed") + "\n";
    r += "reader_requests=" + std::to_string(sims.reader ? sims.reader->request_count() : 0) + "\n";
    r += "reader_handles=" + std::to_string(sims.reader ? sims.reader->open_handles() : 0) + "\n";
    r += "buffers=" + std::to_string(host::live_buffer_addresses()) + "\n";
    r += "dialog_bitmaps=" + std::to_string(platform::dialog_bitmaps_alive()) + "\n";
    r += std::string("card=") + card_place() + "\n";
    return r;
}

std::uint32_t write_report(const std::string& text, char* report, std::uint32_t size) {
    if (report && size) report[0] = '\0';
    if (!report || text.size() >= size) return error_insufficient_buffer;
    std::memcpy(report, text.c_str(), text.size() + 1);
    return 0;
}

// The simulators' request logs serve the host's tests; here nothing outside the module can read
// them, and a program that keeps the module loaded for thousands of logons (the soak) would see
// them grow with every request: each call of the control drops them.
void forget_request_logs() {
    Simulators& sims = simulators();
    if (sims.driver) sims.driver->clear_log();
    if (sims.reader) sims.reader->clear_log();
}

}  // namespace

}  // namespace dvx::sim::win32port

extern "C" DVX_EXPORT std::uint32_t DVX_STDCALL DvxSimControl(const char* settings, char* report,
                                                              std::uint32_t report_size) noexcept;

namespace dvx::sim::win32port {

namespace {

// A program that loads the module through its COM registration (dvxcheck's dry run) cannot call
// DvxSimControl before the module starts; DVXSIM_MACHINE carries the same settings text instead
// (lines, or NAME=VALUE pairs separated by ';'), applied when the DLL's static objects are made,
// so before the module's entry point runs. Unset or empty leaves the simulators as they are.
bool apply_machine_from_environment() noexcept {
    const char* text = std::getenv(machine_variable);
    if (!text || !*text) return false;
    try {
        std::string settings(text);
        for (char& c : settings)
            if (c == ';') c = '\n';
        const std::uint32_t rc = DvxSimControl(settings.c_str(), nullptr, 0);
        platform::secure_wipe(settings.data(), settings.size());
        return rc == 0;
    } catch (...) {
        return false;
    }
}

[[maybe_unused]] const bool machine_from_environment = apply_machine_from_environment();

}  // namespace

}  // namespace dvx::sim::win32port

extern "C" DVX_EXPORT std::uint32_t DVX_STDCALL DvxSimControl(const char* settings, char* report,
                                                              std::uint32_t report_size) noexcept {
    using namespace dvx::sim::win32port;
    try {
        std::string error;
        if (settings && *settings) {
            Settings parsed;
            SettingsGuard guard{parsed};
            error = parse(settings, &parsed);
            if (error.empty()) {
                std::string token, driver_state;
                if (auto t = parsed.find("token"); t != parsed.end()) token.swap(t->second);
                if (auto d = parsed.find("driver_state"); d != parsed.end()) driver_state.swap(d->second);
                install(parsed);
                if (!token.empty() && !restore_token_state(token)) error = "token";
                if (error.empty() && !driver_state.empty() && !restore_driver_state(driver_state)) error = "driver_state";
                if (!error.empty()) {
                    // A state that does not fit this machine's token or driver: no machine, as
                    // for a settings text the control refuses.
                    simulators() = Simulators{};
                    dvx::host::install_machine();
                }
                wipe(token);
                wipe(driver_state);
                if (error.empty()) hold_token(parsed);
            }
        }
        make_due_moves();
        forget_request_logs();
        const std::uint32_t written = write_report(report_text(error), report, report_size);
        if (!error.empty()) return error_invalid_parameter;
        return (report || report_size) ? written : 0;
    } catch (...) {
        return 8;  // ERROR_NOT_ENOUGH_MEMORY: nothing else throws here
    }
}

extern "C" DVX_EXPORT std::uint32_t DVX_STDCALL DvxSimTokenState(char* state, std::uint32_t size) noexcept {
    using namespace dvx::sim::win32port;
    try {
        make_due_moves();
        std::string bytes = token_state_bytes();
        return write_state(bytes, state, size);
    } catch (...) {
        return 0;
    }
}

extern "C" DVX_EXPORT std::uint32_t DVX_STDCALL DvxSimDriverState(char* state, std::uint32_t size) noexcept {
    using namespace dvx::sim::win32port;
    try {
        std::string bytes = driver_state_bytes();
        return write_state(bytes, state, size);
    } catch (...) {
        return 0;
    }
}

extern "C" DVX_EXPORT std::uint32_t DVX_STDCALL DvxSimCard(const char* action) noexcept {
    using namespace dvx::sim::win32port;
    try {
        // The words of a script's card step, separated by single spaces.
        std::vector<std::string> words;
        for (const char* p = action; p && *p;) {
            const char* space = std::strchr(p, ' ');
            words.emplace_back(p, space ? static_cast<std::size_t>(space - p) : std::strlen(p));
            p = space ? space + 1 : nullptr;
        }
        reader::CardMove move;
        if (!action || !reader::parse_card_move(words, &move).empty()) return error_invalid_parameter;
        Simulators& sims = simulators();
        if (!sims.holder) return error_not_found;
        make_due_moves();
        switch (move.when) {
        case reader::CardMove::When::now: sims.holder->move_now(move.action); break;
        case reader::CardMove::When::after_ms: {
            const TimedMove timed{Clock::now() + std::chrono::milliseconds(move.n), move.action};
            const auto at = std::upper_bound(sims.timed.begin(), sims.timed.end(), timed,
                                             [](const TimedMove& a, const TimedMove& b) { return a.due < b.due; });
            sims.timed.insert(at, timed);
            break;
        }
        case reader::CardMove::When::before_request: sims.holder->remove_before_request(move.n); break;
        case reader::CardMove::When::at_password_check: sims.holder->remove_at_password_check(); break;
        }
        return 0;
    } catch (...) {
        return 8;  // ERROR_NOT_ENOUGH_MEMORY
    }
}

extern "C" DVX_EXPORT std::uint32_t DVX_STDCALL DvxSimCardPasswordIs(const char* password) noexcept {
    using namespace dvx::sim::win32port;
    try {
        if (!password) return error_invalid_parameter;
        const Simulators& sims = simulators();
        if (!sims.reader) return error_not_found;
        std::string text(password);
        auto value = reader::password_value(text);
        const bool same = value == sims.reader->config().card.password_block;
        wipe(text);
        dvx::platform::secure_wipe(value.data(), value.size());
        return same ? 0 : 1;
    } catch (...) {
        return 8;  // ERROR_NOT_ENOUGH_MEMORY
    }
}

extern "C" DVX_EXPORT std::uint32_t DVX_STDCALL DvxSimHelpDesk(const char* challenge, char* response,
                                                               std::uint32_t size) noexcept {
    using namespace dvx::sim::win32port;
    try {
        if (response && size) response[0] = '\0';
        const std::size_t length = challenge ? strnlen(challenge, 33) : 0;
        if (length != 32 || !response || size < 17) return error_invalid_parameter;
        for (std::size_t i = 0; i < length; ++i)
            if (!std::isxdigit(static_cast<unsigned char>(challenge[i]))) return error_invalid_parameter;
        make_due_moves();
        const Simulators& sims = simulators();
        if (!sims.holder) return error_not_found;
        const std::string answer = reader::remote_reset_response(sims.holder->logon_card(), challenge);
        if (answer.size() != 16) return error_invalid_parameter;
        std::memcpy(response, answer.c_str(), 17);
        return 0;
    } catch (...) {
        return 8;  // ERROR_NOT_ENOUGH_MEMORY
    }
}
