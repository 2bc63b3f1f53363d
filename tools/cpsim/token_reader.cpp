#include "token_reader.h"

#include <cstdlib>
#include <memory>

#include "reader/reader_sim.h"
#include "secdrv/secdrv_config.h"
#include "secdrv/secdrv_sim.h"

namespace cpsim {

namespace {

namespace reader = dvx::sim::reader;

std::shared_ptr<reader::ReaderSim> g_reader;
std::map<std::string, std::string> g_steps;

bool edition_is(const std::string& edition, const char* name) {
    if (edition.size() != std::char_traits<char>::length(name)) return false;
    for (std::size_t i = 0; i < edition.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(edition[i])) != std::tolower(static_cast<unsigned char>(name[i])))
            return false;
    return true;
}

}  // namespace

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
    config.card_status = settings["card"] == "in" ? 1u : 0u;
}

void install_token(std::map<std::string, std::string>& settings, dvx::sim::secdrv::SecurityDriver& driver) {
    const std::string& edition = settings["edition"];
    const bool through_driver = edition_is(edition, "Bastion") || edition_is(edition, "Roamer");
    if (!through_driver && !edition_is(edition, "E-Tessera") && !edition_is(edition, "BIO")) return;
    reader::ReaderConfig config = reader::demo_reader();
    config.card_present = settings["card"] == "in";
    g_reader = reader::install(std::move(config), through_driver ? std::vector<std::string>{}
                                                                 : std::vector<std::string>{reader::reader_device_name});
    if (through_driver) reader::route_through_driver(*g_reader, driver);
    if (g_steps.count("insert_at"))
        g_reader->fail_request(std::strtoull(g_steps["insert_at"].c_str(), nullptr, 0), reader::Fault::card_inserted());
    if (g_steps.count("remove_at"))
        g_reader->fail_request(std::strtoull(g_steps["remove_at"].c_str(), nullptr, 0), reader::Fault::card_removed());
}

}  // namespace cpsim
