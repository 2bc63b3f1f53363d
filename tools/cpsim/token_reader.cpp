/*
 * Gives cpsim's machine a token reader with a card and a simulated person at it, on editions where
 * the card or the security driver carries the token. apply_token_options records the card steps
 * from the command line and makes the setting "card" default to "in". prepare_token shapes the
 * driver's configuration, and install_token drops any earlier reader and holder before setting up
 * new ones. Script steps move the card through run_card_step, and keep_token_as_left saves the
 * card and the driver area so the next install starts from them.
 */
#include "token_reader.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "demo_machine.h"
#include "module_output.h"
#include "reader/reader_sim.h"
#include "reader/token_holder.h"
#include "secdrv/secdrv_config.h"
#include "secdrv/secdrv_sim.h"

namespace cpsim {

namespace {

namespace reader = dvx::sim::reader;

// g_reader is null whenever no reader is installed, and has_token_reader reports exactly that.
std::shared_ptr<reader::ReaderSim> g_reader;
std::unique_ptr<reader::TokenHolder> g_holder;  // the person at g_reader
std::map<std::string, std::string> g_steps;
// The token as the last run left it, for the next install (keep_token_as_left).
std::optional<reader::CardConfig> g_card_as_left;
std::optional<std::vector<std::uint8_t>> g_driver_area_as_left;
dvx::sim::secdrv::SecurityDriver* g_driver = nullptr;

void move_card_now(reader::CardAction action) {
    // A timed move runs later on the machine's timer, so g_holder is checked again at that moment
    // rather than relying on the check in run_card_step.
    if (!g_holder) return;
    OwnOutput own;  // the card may move while the module waits for it
    g_holder->move_now(action);
    std::printf("  [reader] %s\n", reader::card_move_text(action));
}

}  // namespace

bool has_token_reader() { return g_reader != nullptr; }

std::string check_card_step(const std::vector<std::string>& words) {
    // This only parses, so a script can be checked before any reader exists.
    reader::CardMove move;
    return reader::parse_card_move(words, &move);
}

std::string run_card_step(const std::vector<std::string>& words) {
    if (!g_holder) return "this machine has no token reader (E-Tessera, BIO, Bastion or Roamer have one)";
    reader::CardMove move;
    if (std::string problem = reader::parse_card_move(words, &move); !problem.empty()) return problem;
    switch (move.when) {
    case reader::CardMove::When::now: move_card_now(move.action); break;
    case reader::CardMove::When::after_ms: {
        const reader::CardAction action = move.action;
        // The action is copied into the lambda because move is local; the card moves when the
        // machine's timer reaches move.n.
        dvx::host::machine().at(move.n, [action] { move_card_now(action); });
        break;
    }
    // These two only arm the holder; the card moves when the reader's request or the password
    // check comes.
    case reader::CardMove::When::before_request: g_holder->remove_before_request(move.n); break;
    case reader::CardMove::When::at_password_check: g_holder->remove_at_password_check(); break;
    }
    return {};
}

std::string help_desk_response(const std::string& challenge) {
    if (!g_holder) return {};
    return reader::remote_reset_response(g_holder->logon_card(), challenge);
}

void keep_token_as_left() {
    // Both saved values are cleared first, so a machine without a holder leaves nothing for the
    // next install.
    g_card_as_left.reset();
    g_driver_area_as_left.reset();
    if (!g_holder) return;
    g_card_as_left = g_holder->logon_card();
    // The driver's area is saved only when the token goes through the driver and a driver was
    // recorded.
    if (g_holder->through_driver() && g_driver) g_driver_area_as_left = g_driver->config().sso_area;
}

bool card_password_is(const std::string& password) {
    // This is always false when the token goes through the driver, because the card's password
    // block is then not compared.
    return g_holder && !g_holder->through_driver() && g_holder->logon_card().password_block == reader::password_value(password);
}

const char* const token_usage =
    "  --card / --no-card  a card is in the token reader (the default) or not\n"
    "  --insert-card-at N  put the card in just before the reader's request N of this run\n"
    "  --remove-card-at N  pull the card out just before the reader's request N of this run\n";

void apply_token_options(const std::map<std::string, std::string>& steps,
                         std::map<std::string, std::string>* settings) {
    // These steps are saved for install_token, which reads insert_at and remove_at from them.
    g_steps = steps;
    if (steps.count("card")) (*settings)["card"] = steps.at("card");
    // A card step overrides the card setting; with neither given, "card" becomes "in".
    if (!settings->count("card")) (*settings)["card"] = "in";
}

void prepare_token(std::map<std::string, std::string>& settings, dvx::sim::secdrv::Config& config) {
    reader::share_keys(reader::demo_reader(), config);
    // The area the last run left is used once and then dropped, so a later prepare starts fresh.
    if (g_driver_area_as_left) config.sso_area = *g_driver_area_as_left;
    g_driver_area_as_left.reset();
    // Only "in" counts as present; any other value gives card_status 0.
    config.card_status = settings["card"] == "in" ? 1u : 0u;
    // On "E-Tessera" and "BIO" the token keeps the pre-boot password: the driver is one that
    // leaves its check and its change to the card.
    if (card_edition(settings))
        config.driver_generation = 4;
}

void install_token(std::map<std::string, std::string>& settings, dvx::sim::secdrv::SecurityDriver& driver) {
    const bool through_driver = driver_carries_token(settings);
    std::optional<reader::CardConfig> card_as_left;
    // Swapping empties g_card_as_left, so a saved card is used by at most one install.
    card_as_left.swap(g_card_as_left);
    g_holder.reset();
    g_reader.reset();
    g_driver = nullptr;
    // Everything old has already been dropped here, so an edition with no token ends with no
    // reader and no holder, and has_token_reader returns false.
    if (!through_driver && !card_edition(settings)) return;
    reader::ReaderConfig config = reader::demo_reader();
    config.card_present = settings["card"] == "in";
    if (card_as_left) {
        config.card = *card_as_left;
    } else {
        // A fresh card gets the password setting's value both as its password block and as history
        // entry 0.
        config.card.password_block = reader::password_value(settings["password"]);
        reader::set_history(config.card, 0, config.card.password_block);
    }
    g_driver = &driver;
    // Through the driver, the reader is installed with no device names and is reached only by
    // route_through_driver; otherwise it is named reader_device_name.
    g_reader = reader::install(std::move(config), through_driver ? std::vector<std::string>{}
                                                                 : std::vector<std::string>{reader::reader_device_name});
    if (through_driver) reader::route_through_driver(*g_reader, driver);
    g_holder = std::make_unique<reader::TokenHolder>(g_reader, &driver, through_driver);
    if (g_steps.count("insert_at"))
        g_holder->move_at_reader_request(std::strtoull(g_steps["insert_at"].c_str(), nullptr, 0), reader::CardAction::insert);
    if (g_steps.count("remove_at"))
        g_holder->move_at_reader_request(std::strtoull(g_steps["remove_at"].c_str(), nullptr, 0), reader::CardAction::remove);
}

}  // namespace cpsim
