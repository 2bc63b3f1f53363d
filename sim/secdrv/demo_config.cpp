// A ready-made driver state per edition, and the fingerprint record builder.
#include <algorithm>
#include <cctype>

#include "secdrv/ec_p256.h"
#include "secdrv/secdrv_config.h"
#include "secdrv/fingerprint_cases.h"
#include "secdrv/sim_crypto.h"
#include "util/bytes.h"

namespace dvx::sim::secdrv {

namespace {

// Compares case-insensitively by lowering both strings byte by byte.
bool edition_is(const std::string& edition, const char* name) {
    std::string a = edition, b = name;
    auto lower = [](std::string& s) {
        for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    };
    lower(a);
    lower(b);
    return a == b;
}

// Bytes rise by 7 from the seed, wrapping modulo 256; for example, seed 0x10 gives 0x10, 0x17,
// 0x1E and so on.
Key24 pattern_key(std::uint8_t seed) {
    Key24 k{};
    for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(seed + 7 * i);
    return k;
}

// The private key is the SHA-256 digest of a fixed text plus the label, so each label yields the
// same key on every run.
EcKey derived_ec_key(const std::string& label) {
    const std::string seed = "dorvanix simulated driver ec key " + label;
    const auto d = crypto::sha256(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(seed.data()), seed.size()));
    EcKey key;
    key.private_key.assign(d.begin(), d.end());
    // On a platform that cannot derive the point the key stays without its public half.
    ec::public_from_private(key.private_key, &key.public_key);
    return key;
}

// Below 128 the length is a single byte; otherwise 0x80 ORed with the count of big-endian length
// bytes, then those bytes. Example: 300 gives 0x82 0x01 0x2C.
void append_ber_length(std::vector<std::uint8_t>& out, std::size_t n) {
    if (n < 0x80) {
        out.push_back(static_cast<std::uint8_t>(n));
        return;
    }
    std::vector<std::uint8_t> digits;
    for (; n; n >>= 8) digits.insert(digits.begin(), static_cast<std::uint8_t>(n));
    out.push_back(static_cast<std::uint8_t>(0x80 | digits.size()));
    out.insert(out.end(), digits.begin(), digits.end());
}

}  // namespace

// Each template gets an 8-byte head whose byte 0 is 3 and whose bytes 4 to 7 hold the template
// size plus 4, little-endian. The record is the template count, two fixed bytes, the BER-style
// length of all entries, then the entries.
std::vector<std::uint8_t> make_fingerprint_data(const std::vector<std::vector<std::uint8_t>>& templates) {
    std::vector<std::uint8_t> value;
    for (const auto& t : templates) {
        const std::uint8_t head[8] = {3, 0, 0, 0, 0, 0, 0, 0};
        value.insert(value.end(), head, head + 8);
        util::store_le32(value.data() + value.size() - 4, static_cast<std::uint32_t>(t.size() + 4));
        value.insert(value.end(), t.begin(), t.end());
    }
    std::vector<std::uint8_t> out{static_cast<std::uint8_t>(templates.size()), 0xF9, 0x49};
    append_ber_length(out, value.size());
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

// Returns sector 1 of disk 0, or null when that disk is missing or shorter than two sectors.
std::uint8_t* boot_configuration_sector(Config& config) {
    auto it = config.disks.find(0);
    if (it == config.disks.end() || it->second.image.size() < 2 * sector_size) return nullptr;
    return it->second.image.data() + sector_size;
}

Config demo_config(const std::string& edition, const std::string& user, const std::string& password) {
    Config c;
    c.platform_name = edition;
    c.user_id = user;
    c.password = password;
    for (std::size_t i = 0; i < 16; ++i) c.application_key[i] = static_cast<std::uint8_t>(0x11 * i);
    c.keys_by_tag[0x78CE] = {pattern_key(0x10), pattern_key(0x20), pattern_key(0x30)};
    c.keys_by_tag[0x79CE] = {pattern_key(0x40), pattern_key(0x50), pattern_key(0x60)};

    Disk disk;
    disk.image.assign(128 * sector_size, 0);
    for (std::size_t s = 0; s < 128; ++s) disk.image[s * sector_size] = static_cast<std::uint8_t>(s);  // sector number
    // Bytes 510 and 511 of sector 0 get the 0x55 0xAA signature after the per-sector marks, so
    // sector 0's first byte stays 0.
    disk.image[510] = 0x55;
    disk.image[511] = 0xAA;
    c.disks[0] = std::move(disk);
    // Not null here, because the disk just added has 128 sectors.
    std::uint8_t* boot = boot_configuration_sector(c);
    boot[106] = 1;  // OEM variant
    boot[213] = 0;  // password rules: case kept, character set 1

    c.data_keys[39] = {0x39, 0x1F, 0x8A, 0x02, 0xC4, 0x77, 0x5E, 0xB0, 0x13, 0x6D, 0xE9, 0x48, 0x21, 0x9C, 0x05, 0xFA};
    c.ec_keys[0] = derived_ec_key("0");
    c.ec_keys[1] = derived_ec_key("1");
    c.bc_keys[1] = {0xB1, 0xC2, 0xD3, 0xE4, 0xF5, 0x06, 0x17, 0x28, 0x39, 0x4A, 0x5B, 0x6C, 0x7D, 0x8E, 0x9F, 0xA0};
    const std::uint8_t serial[8] = {'D', 'V', 'X', 0x20, 0x24, 0x00, 0x01, 0x42};
    // The same 8 bytes fill both halves of the 16-byte serial number.
    std::copy(serial, serial + 8, c.serial_number.begin());
    std::copy(serial, serial + 8, c.serial_number.begin() + 8);

    // Authentication by password alone (policy bits 29-30 = 1), except on the fingerprint edition.
    c.policy_word1 = edition_is(edition, "BIO") ? 0 : (1u << 29);

    // The fingerprint edition gets a record built from one demo template and its own
    // authentication mode.
    if (edition_is(edition, "BIO")) {
        c.fingerprint_data = make_fingerprint_data({demo_finger(0)});
        c.authentication_mode = 0x0A;
    }
    // These two editions report a token present through bit 0 of the card status.
    if (edition_is(edition, "Bastion") || edition_is(edition, "Roamer")) c.card_status = 1;
    return c;
}

}  // namespace dvx::sim::secdrv
