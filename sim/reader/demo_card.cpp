// The demo card and its pairing with the security driver simulator.
#include <algorithm>

#include "reader/reader_sim.h"
#include "secdrv/secdrv_config.h"
#include "secdrv/secdrv_sim.h"

namespace dvx::sim::reader {

namespace {

constexpr std::uint16_t sso_area_key_tag = 0x73CE;

Key24 pattern_key(std::uint8_t seed) {
    Key24 k{};
    for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(seed + 11 * i);
    return k;
}

std::vector<std::uint8_t> df_name(std::uint8_t last) { return {0xD2, 0x76, 0x00, 0x00, 0x79, 0xCE, 0x00, last}; }

}  // namespace

ReaderConfig demo_reader(bool with_sso_file) {
    ReaderConfig r;
    CardDf sso;
    sso.name = df_name(0x07);
    sso.keys = std::array<Key24, 3>{pattern_key(0x21), pattern_key(0x42), pattern_key(0x63)};
    if (with_sso_file) sso.files[0xCE1A] = CardFile{std::vector<std::uint8_t>(761, 0), true};
    CardDf reauthentication;
    reauthentication.name = df_name(0x03);
    reauthentication.files[0xCE21] = CardFile{{0, 0, 0, 0, 2, 0, 0, 0}, false};
    CardDf serial;
    serial.file_id = 0xCE99;
    CardFile serial_file;
    for (std::uint8_t i = 0; i < 32; ++i) serial_file.content.push_back(static_cast<std::uint8_t>(0xA0 + i));
    serial.files[0xCE99] = serial_file;
    r.card.dfs = {sso, reauthentication, serial};
    const char password[] = "1234";
    std::copy(password, password + 4, r.card.password_block.begin());
    return r;
}

void share_keys(const ReaderConfig& reader, secdrv::Config& driver) {
    for (const CardDf& df : reader.card.dfs)
        if (df.keys && df.name == df_name(0x07)) driver.keys_by_tag[sso_area_key_tag] = *df.keys;
}

void route_through_driver(ReaderSim& reader, secdrv::SecurityDriver& driver) {
    driver.set_reader_passthrough(reader.route_through());
}

CardFile* find_file(CardConfig& card, std::uint16_t file_id) {
    for (CardDf& df : card.dfs) {
        auto it = df.files.find(file_id);
        if (it != df.files.end()) return &it->second;
    }
    return nullptr;
}

void remove_file(CardConfig& card, std::uint16_t file_id) {
    for (CardDf& df : card.dfs) df.files.erase(file_id);
}

}  // namespace dvx::sim::reader
