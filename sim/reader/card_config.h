// Everything the simulated card keeps across power cycles, as one plain struct: the card OS,
// the file tree under the master file (dedicated files by name and by id, elementary files with
// their contents), the access keys of each application area and the password with its retry
// counter. Tests build one (usually from demo_card), may change it between requests and read
// back what the card wrote into it.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace dvx::sim::reader {

using Key24 = std::array<std::uint8_t, 24>;

struct CardFile {
    std::vector<std::uint8_t> content;  // its size is the file size
    // Read and written only under secure messaging after external authentication.
    bool protected_access = false;
};

struct CardDf {
    std::vector<std::uint8_t> name;         // the full name selected with P1 04 (may be empty)
    std::optional<std::uint16_t> file_id;   // the id selected with P1 00 (CE 99)
    std::map<std::uint16_t, CardFile> files;
    // Keys 1 to 3 of the area: key 2 checks the external authentication, the first 8 bytes of
    // key 3 unwrap a new session key.
    std::optional<std::array<Key24, 3>> keys;
    // The password area (CE 00 03): after a successful VERIFY (or a remote-reset
    // authentication) a session key for its protected files arrives DES-encrypted under this
    // transport key with CHANGE REFERENCE DATA 92.
    std::optional<std::array<std::uint8_t, 8>> transport_key;
    // EXTERNAL AUTHENTICATE 95 checks the ISO/IEC 9797-1 algorithm 3 MAC of the last challenge
    // under this key (the administrator's remote-reset key); success unblocks the password and
    // allows a new one to be set.
    std::optional<Key24> remote_reset_key;
};

struct CardConfig {
    // The second byte of GET DATA 01 82: 1 to 4, 7 or 8 are the versions the system knows.
    std::uint8_t os_byte = 4;
    std::vector<CardDf> dfs;
    // VERIFY 00 20 00 91 compares its 16 bytes with this reference (the password value);
    // CHANGE REFERENCE DATA 00 24 01 91 replaces it.
    std::array<std::uint8_t, 16> password_block{};
    int tries_left = 3;
    int max_tries = 3;
};

}  // namespace dvx::sim::reader
