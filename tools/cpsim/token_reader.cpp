#include "token_reader.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "demo_machine.h"
#include "module_output.h"
#include "reader/reader_sim.h"
#include "secdrv/secdrv_config.h"
#include "secdrv/secdrv_sim.h"

namespace cpsim {

namespace {

namespace reader = dvx::sim::reader;

std::shared_ptr<reader::ReaderSim> g_reader;
dvx::sim::secdrv::SecurityDriver* g_driver = nullptr;
std::map<std::string, std::string> g_steps;
bool g_through_driver = false;
constexpr std::uint8_t verify_instruction = 0x20;   // VERIFY, the card's password check
constexpr std::uint32_t re_authentication = 19;     // the driver's password check through the token
// The card that is not in the reader: the logon token while another one is in, else a stranger.
reader::CardConfig g_other_card;
bool g_stranger_in = false;
// The token as the last run left it, for the next install (keep_token_as_left).
std::optional<reader::CardConfig> g_card_as_left;
std::optional<std::vector<std::uint8_t>> g_driver_area_as_left;

const reader::CardConfig& logon_card() { return g_stranger_in ? g_other_card : g_reader->config().card; }

// Another token of the same kind: its own keys for the single sign-on area (so that the
// challenge-response check tells it apart) and its own password.
reader::CardConfig stranger_card(const reader::CardConfig& logon_card) {
    reader::CardConfig other = logon_card;
    for (reader::CardDf& df : other.dfs)
        if (df.keys)
            for (auto& key : *df.keys)
                for (auto& b : key) b = static_cast<std::uint8_t>(b ^ 0x5A);
    other.password_block = reader::password_value("stranger");
    return other;
}

void set_present(bool present) {
    if (present)
        g_reader->insert_card();
    else
        g_reader->remove_card();
    if (g_driver) {
        auto& c = g_driver->config();
        c.card_status = present ? (c.card_status | 1u) : (c.card_status & ~1u);
    }
}

// On "Bastion" and "Roamer" the driver tells the tokens apart by the two halves of the serial
// number it reports: equal for the logon token.
void mark_stranger(bool stranger) {
    if (g_through_driver && g_driver) {
        auto& serial = g_driver->config().serial_number;
        for (std::size_t i = 0; i < 8; ++i) serial[8 + i] = stranger ? static_cast<std::uint8_t>(~serial[i]) : serial[i];
    }
}

void move_card_now(const std::string& action) {
    if (!g_reader) return;
    OwnOutput own;  // the card may move while the module waits for it
    if (action == "remove") {
        set_present(false);
        std::printf("  [reader] the token is pulled out\n");
        return;
    }
    const bool want_stranger = action == "swap";
    if (want_stranger != g_stranger_in) {
        std::swap(g_reader->config().card, g_other_card);
        g_stranger_in = want_stranger;
    }
    mark_stranger(want_stranger);
    set_present(true);
    std::printf("  [reader] %s\n", want_stranger ? "another token is put in" : "the logon token is put in");
}

}  // namespace

bool has_token_reader() { return g_reader != nullptr; }

std::string check_card_step(const std::vector<std::string>& words) {
    if (words.empty() || (words[0] != "insert" && words[0] != "remove" && words[0] != "swap"))
        return "card takes insert, remove or swap, then optionally +MS, #N or @verify";
    if (words.size() == 1) return {};
    const std::string& when = words[1];
    if (when == "@verify") return words[0] == "remove" ? "" : "only the token's removal waits for the password check";
    if (words.size() > 2 || when.size() < 2 || (when[0] != '+' && when[0] != '#') ||
        when.find_first_not_of("0123456789", 1) != std::string::npos || when.size() > 10)
        return "card's time is +MS (milliseconds of the virtual clock from now), #N (before the N-th request "
               "from now that reaches the token) or @verify (as the next password check reaches the token)";
    if (when[0] == '#' && words[0] != "remove") return "at a request (#N) the token can only be pulled out";
    return {};
}

std::string run_card_step(const std::vector<std::string>& words) {
    if (!g_reader) return "this machine has no token reader (E-Tessera, BIO, Bastion or Roamer have one)";
    const std::string action = words[0];
    if (words.size() == 1) {
        move_card_now(action);
        return {};
    }
    if (words[1] == "@verify") {
        if (g_through_driver && g_driver)
            g_driver->fail_sub_function(dvx::sim::secdrv::QRVSEC_LOW_LEVEL_COMMAND, re_authentication,
                                        dvx::sim::secdrv::Fault::token_removed());
        else
            g_reader->fail_instruction(verify_instruction, reader::Fault::card_removed());
        return {};
    }
    const std::uint64_t n = std::strtoull(words[1].c_str() + 1, nullptr, 10);
    if (words[1][0] == '+') {
        dvx::host::machine().at(n, [action] { move_card_now(action); });
        return {};
    }
    const std::uint64_t ahead = n == 0 ? 1 : n;
    if (g_through_driver && g_driver) {
        // The driver itself asks the token on these editions: count its requests.
        g_driver->fail_request(g_driver->request_count() + ahead, dvx::sim::secdrv::Fault::token_removed());
    } else {
        g_reader->fail_request(g_reader->request_count() + ahead, reader::Fault::card_removed());
    }
    return {};
}

std::string help_desk_response(const std::string& challenge) {
    if (!g_reader) return {};
    return reader::remote_reset_response(logon_card(), challenge);
}

void keep_token_as_left() {
    g_card_as_left.reset();
    g_driver_area_as_left.reset();
    if (!g_reader) return;
    g_card_as_left = logon_card();
    if (g_through_driver && g_driver) g_driver_area_as_left = g_driver->config().sso_area;
}

bool card_password_is(const std::string& password) {
    return g_reader && !g_through_driver && logon_card().password_block == reader::password_value(password);
}

const char* const token_usage =
    "  --card / --no-card  a card is in the token reader (the default) or not\n"
    "  --insert-card-at N  put the card in just before the reader's request N of this run\n"
    "  --remove-card-at N  pull the card out just before the reader's request N of this run\n";

void apply_token_options(const std::map<std::string, std::string>& steps,
                         std::map<std::string, std::string>* settings) {
    g_steps = steps;
    if (steps.count("card")) (*settings)["card"] = steps.at("card");
    if (!settings->count("card")) (*settings)["card"] = "in";
}

void prepare_token(std::map<std::string, std::string>& settings, dvx::sim::secdrv::Config& config) {
    reader::share_keys(reader::demo_reader(), config);
    if (g_driver_area_as_left) config.sso_area = *g_driver_area_as_left;
    g_driver_area_as_left.reset();
    config.card_status = settings["card"] == "in" ? 1u : 0u;
    // On "E-Tessera" and "BIO" the token keeps the pre-boot password: the driver is one that
    // leaves its check and its change to the card.
    if (card_edition(settings))
        config.driver_generation = 4;
}

void install_token(std::map<std::string, std::string>& settings, dvx::sim::secdrv::SecurityDriver& driver) {
    const bool through_driver = driver_carries_token(settings);
    std::optional<reader::CardConfig> card_as_left;
    card_as_left.swap(g_card_as_left);
    g_reader.reset();
    g_driver = nullptr;
    if (!through_driver && !card_edition(settings)) return;
    reader::ReaderConfig config = reader::demo_reader();
    config.card_present = settings["card"] == "in";
    if (card_as_left) {
        config.card = *card_as_left;
    } else {
        config.card.password_block = reader::password_value(settings["password"]);
        reader::set_history(config.card, 0, config.card.password_block);
    }
    g_other_card = stranger_card(config.card);
    g_stranger_in = false;
    g_driver = &driver;
    g_through_driver = through_driver;
    g_reader = reader::install(std::move(config), through_driver ? std::vector<std::string>{}
                                                                 : std::vector<std::string>{reader::reader_device_name});
    if (through_driver) reader::route_through_driver(*g_reader, driver);
    if (g_steps.count("insert_at"))
        g_reader->fail_request(std::strtoull(g_steps["insert_at"].c_str(), nullptr, 0), reader::Fault::card_inserted());
    if (g_steps.count("remove_at"))
        g_reader->fail_request(std::strtoull(g_steps["remove_at"].c_str(), nullptr, 0), reader::Fault::card_removed());
}

}  // namespace cpsim
