// The demo card and its pairing with the security driver simulator.
#include <algorithm>
#include <string>

#include "reader/card_crypto.h"

#include "reader/reader_sim.h"
#include "secdrv/secdrv_config.h"
#include "secdrv/secdrv_sim.h"
#include "secdrv/sim_crypto.h"
#include "token/transport_key.h"

namespace dvx::sim::reader {

namespace {

// The tag under which share_keys files the sso area's three keys in the driver's keys_by_tag.
constexpr std::uint16_t sso_area_key_tag = 0x73CE;

// Byte i is seed + 11 * i modulo 256, so seed 0x21 gives 0x21, 0x2C, 0x37 and ends with 0x1E at
// byte 23.
Key24 pattern_key(std::uint8_t seed) {
    Key24 k{};
    for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(seed + 11 * i);
    return k;
}

// Only the last byte differs between areas. demo_reader names the sso area with 0x07 and the
// reauthentication area with 0x03, and share_keys finds the sso area by comparing with
// df_name(0x07).
std::vector<std::uint8_t> df_name(std::uint8_t last) { return {0xD2, 0x76, 0x00, 0x00, 0x79, 0xCE, 0x00, last}; }

// Limits 4 to 16, no flags, the application key field and the history empty.
std::vector<std::uint8_t> demo_password_record() {
    // 150 bytes leave room for six 16-byte history slots from offset 54, which set_history fills,
    // so the last slot ends exactly at byte 149.
    std::vector<std::uint8_t> record(150, 0);
    record[36] = 4;
    record[37] = 16;
    return record;
}

}  // namespace

// The password is repeated to fill 16 bytes and cut there, so "1234" becomes "1234123412341234",
// and an empty password leaves the block zero. The block then goes twice through owf128 under the
// four default keys.
std::array<std::uint8_t, 16> password_value(const std::string& password) {
    std::array<std::uint8_t, 16> block{};
    for (std::size_t i = 0; !password.empty() && i < block.size(); ++i)
        block[i] = static_cast<std::uint8_t>(password[i % std::min<std::size_t>(password.size(), 16)]);
    const std::array<secdrv::Key16, 4> keys{dvx::driver::default_owf_keys[0], dvx::driver::default_owf_keys[1],
                                    dvx::driver::default_owf_keys[2], dvx::driver::default_owf_keys[3]};
    const auto key = secdrv::crypto::owf128(keys, block);
    return secdrv::crypto::owf128(keys, key);
}

// Does nothing without a password record or for index 6 and up. Slot index starts at byte 54 + 16
// * index, so slot 5 fills bytes 134 to 149.
void set_history(CardConfig& card, std::size_t index, const std::array<std::uint8_t, 16>& value) {
    if (CardFile* record = find_file(card, password_record_id); record && index < 6)
        std::copy(value.begin(), value.end(), record->content.begin() + static_cast<std::ptrdiff_t>(54 + 16 * index));
}

// Reads two hex digits per challenge byte. A short string leaves the remaining bytes zero, and
// std::stoul throws on a pair that is not hex. Only the first area with a remote-reset key
// answers, with the retail MAC the card checks, as 16 uppercase hex digits. No such area, or a
// failed MAC, gives an empty string.
std::string remote_reset_response(const CardConfig& card, const std::string& challenge_hex) {
    std::array<std::uint8_t, 16> challenge{};
    for (std::size_t i = 0; i < challenge.size() && 2 * i + 1 < challenge_hex.size(); ++i)
        challenge[i] = static_cast<std::uint8_t>(std::stoul(challenge_hex.substr(2 * i, 2), nullptr, 16));
    for (const CardDf& df : card.dfs) {
        if (!df.remote_reset_key) continue;
        std::array<std::uint8_t, 8> mac{};
        if (!crypto::retail_mac(*df.remote_reset_key, challenge, &mac)) return {};
        static constexpr char digits[] = "0123456789ABCDEF";
        std::string out;
        for (std::uint8_t b : mac) {
            out += digits[b >> 4];
            out += digits[b & 0x0F];
        }
        return out;
    }
    return {};
}

// The areas must be in r.card.dfs before set_history runs, since it finds the password record
// there. The first history slot then holds the current password value.
ReaderConfig demo_reader(bool with_sso_file) {
    ReaderConfig r;
    CardDf sso;
    sso.name = df_name(0x07);
    sso.keys = std::array<Key24, 3>{pattern_key(0x21), pattern_key(0x42), pattern_key(0x63)};
    if (with_sso_file) sso.files[0xCE1A] = CardFile{std::vector<std::uint8_t>(761, 0), true};
    CardDf reauthentication;
    reauthentication.name = df_name(0x03);
    reauthentication.file_id = 0xCE03;
    reauthentication.files[0xCE21] = CardFile{{0, 0, 0, 0, 2, 0, 0, 0}, false};
    reauthentication.transport_key = dvx::token::default_transport_key;
    reauthentication.remote_reset_key = pattern_key(0x84);
    reauthentication.files[password_record_id] = CardFile{demo_password_record(), true};
    reauthentication.files[0xCE1D] = CardFile{std::vector<std::uint8_t>(16, 0x5A), true};
    CardDf serial;
    serial.file_id = 0xCE99;
    CardFile serial_file;
    for (std::uint8_t i = 0; i < 32; ++i) serial_file.content.push_back(static_cast<std::uint8_t>(0xA0 + i));
    serial.files[0xCE99] = serial_file;
    r.card.dfs = {sso, reauthentication, serial};
    r.card.password_block = password_value("1234");
    set_history(r.card, 0, r.card.password_block);
    return r;
}

void share_keys(const ReaderConfig& reader, secdrv::Config& driver) {
    for (const CardDf& df : reader.card.dfs)
        if (df.keys && df.name == df_name(0x07)) driver.keys_by_tag[sso_area_key_tag] = *df.keys;
}

void route_through_driver(ReaderSim& reader, secdrv::SecurityDriver& driver) {
    // The driver gets a device whose connections skip the reader lock and selection and accept
    // only transmits.
    driver.set_reader_passthrough(reader.route_through());
}

// Areas are searched in order and the first file with that id is returned. The pointer lives in
// card.dfs and lasts only until that vector changes size or the file is erased.
CardFile* find_file(CardConfig& card, std::uint16_t file_id) {
    for (CardDf& df : card.dfs) {
        auto it = df.files.find(file_id);
        if (it != df.files.end()) return &it->second;
    }
    return nullptr;
}

void remove_file(CardConfig& card, std::uint16_t file_id) {
    // Erases the id from every area, not only the first that has it.
    for (CardDf& df : card.dfs) df.files.erase(file_id);
}

}  // namespace dvx::sim::reader
