// Everything the simulated security driver knows, as one plain struct. A test builds one (usually
// from demo_config), installs the driver with it, and may change any field between requests; the
// driver also writes back into it (a changed password, a written sector, the SSO area), so the
// config is the driver's whole persistent state.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "driver/crypto/builtin_keys.h"

namespace dvx::sim::secdrv {

using Key16 = std::array<std::uint8_t, 16>;
using Key24 = std::array<std::uint8_t, 24>;

inline constexpr std::size_t sector_size = 512;
inline constexpr std::size_t sso_area_size = 761;

// A physical disk: its raw image (a whole number of sectors) and how the driver guards it.
struct Disk {
    std::vector<std::uint8_t> image;
    bool keeps_boot_data = true;        // QRVSEC_CHECK_BOOT_DATA_DISK answers 0
    std::uint32_t protected_sectors = 63;  // sectors 0..n-1 need the protected-sectors lock
};

// One elliptic-curve key the driver holds under a key number (P-256: 32-byte private scalar,
// 65-byte uncompressed public point). An empty private part is a public-only key.
struct EcKey {
    std::vector<std::uint8_t> private_key;
    std::vector<std::uint8_t> public_key;
};

struct Config {
    // Edition, as returned by command 7 (at most 16 characters, zero-padded).
    std::string platform_name = "Software";
    int driver_generation = 5;  // 4: QRVSEC_CHANGE_PASSWORD_V4 only, no tag 0x80CE, no VERIFY_PASSWORD
    // Virtual time each request takes (a slow driver); 0: requests take no time.
    std::uint64_t request_latency_ms = 0;

    // Pre-boot logon. Without one, every user-data query answers status 0x8094.
    bool preboot_logon = true;
    std::string user_id = "alice";  // at most 16 characters
    std::string password = "Secret12";  // the Dorvanix password, at most 32 characters
    Key16 application_key{};
    // Keys by tag (tag 0x78CE = certificate keys), kept in the clear; the driver wraps each
    // 24-byte key with extended DES (CBC, zero IV) under the application key when it answers.
    std::map<std::uint16_t, std::array<Key24, 3>> keys_by_tag;
    std::array<std::uint8_t, 3> keys_by_tag_prefix{0x03, 0x18, 0x00};  // value bytes before the keys

    // Policy record (tag 0x6CCE).
    std::uint32_t policy_word0 = 0x40;  // user policy byte: SSO policy 1 (stored credential)
    std::uint32_t policy_word1 = 0;

    // QRVSEC_GET_CASE_CONVERSION; also how the driver compares user ids and passwords.
    std::uint32_t case_direction = 0;  // 0 lower, 1 upper
    std::uint32_t case_user_id = 0;    // 1: user ids are converted
    std::uint32_t case_password = 0;   // 1: passwords are converted

    // Password change.
    std::uint8_t change_strategy = 0;  // bit 0x02: the user may not change the password
    std::array<std::uint8_t, 20> change_info{};  // sub function 27 (bit 0 of word 0: change not allowed)
    std::size_t min_password_length = 1;
    bool require_complexity = false;  // a new password needs a letter and a digit (else 0xE0000006)
    std::size_t history_depth = 3;    // recent passwords a change may not reuse (0: no history)
    std::vector<std::string> password_history;  // newest first, the current one not included

    // Low-level queries.
    std::uint32_t supported_algorithms = 0x100;  // sub function 8, first word (0x100: AES)
    std::uint32_t supported_algorithms_2 = 0;    // sub function 8, second word
    std::uint32_t authentication_mode = 2;       // sub function 16, second word (2 password, 8 finger)
    std::map<std::uint32_t, std::uint32_t> active_policies{{21, 0}};  // sub function 25
    std::array<std::uint8_t, 16> serial_number{};  // sub function 30 (equal halves: the logon token)
    std::uint32_t card_status = 0;  // sub function 256, bit 0 = token present
    std::vector<std::uint8_t> sso_area = std::vector<std::uint8_t>(sso_area_size, 0);  // sub function 29
    int token_tries_left = 3;  // wrong passwords at sub function 19 before the token locks
    int token_max_tries = 3;

    // Fingerprint data record (count byte + TLV 0x49F9), empty when no finger is enrolled.
    std::vector<std::uint8_t> fingerprint_data;
    // Replaces fingerprint_data once a size query has been answered, as if the fingers changed
    // between the query and the load.
    std::optional<std::vector<std::uint8_t>> fingerprint_data_after_query;

    // Data keys by key number for QRVSEC_AES_OPERATION (16 bytes) and QRVSEC_DES_OPERATION
    // (first 8 bytes).
    std::map<std::uint32_t, std::vector<std::uint8_t>> data_keys;

    // EC and block-cipher keys held inside the driver, by key number.
    std::map<std::uint32_t, EcKey> ec_keys;
    std::map<std::uint32_t, std::vector<std::uint8_t>> bc_keys;

    // OWF128 keys: the product's defaults, or the registry values when owf_keys_from_registry
    // is set (HKLM\Software\Brenhold\Dorvanix, OwfKey1..4, binary, 16 bytes each).
    std::array<Key16, 4> owf_keys{driver::default_owf_keys[0], driver::default_owf_keys[1],
                                  driver::default_owf_keys[2], driver::default_owf_keys[3]};
    bool owf_keys_from_registry = false;

    // Disks by number; disk 0 sector 1 is the boot configuration sector.
    std::map<std::uint32_t, Disk> disks;
    // Locks "held by another process" until this virtual time (host::machine().now_ms()).
    std::uint64_t foreign_boot_data_lock_until_ms = 0;
    std::uint64_t foreign_sector_lock_until_ms = 0;

    // Process ids and contexts.
    std::uint32_t first_process_id = 0x51D0;
    std::size_t max_process_ids_per_handle = 16;
    std::size_t max_contexts_per_handle = 16;
    bool check_des_key_parity = false;  // DES keys with even parity bytes → 0x8097
    // A driver that reports a crypto operation's success in qrvsec_status alone: the
    // sub-function status keeps the caller's preset; a failure still writes both.
    bool crypto_sub_status_untouched = false;
    // The exported EC/BC/hash functions use a plain handle, so these commands need no process id
    // unless this is set (then a handle without a live id gets 0x8081).
    bool ec_commands_need_process_id = false;
};

// Ready-made configuration for an edition ("Software", "E-Tessera", "BIO", "Bastion", "Roamer"):
// a pre-boot logon of `user` with `password`, fixed keys, one disk with a boot configuration
// sector (OEM byte 106 = 1, rule byte 213 = 0), a data key 39, EC key 0, one enrolled finger on
// "BIO", a present token with an empty SSO area on "Bastion"/"Roamer".
Config demo_config(const std::string& edition = "Software", const std::string& user = "alice",
                   const std::string& password = "Secret12");

// A fingerprint record in the driver's format: count byte, then TLV 0x49F9 holding each
// template as marker 03 00 00 00, length (template size + 4), template.
std::vector<std::uint8_t> make_fingerprint_data(const std::vector<std::vector<std::uint8_t>>& templates);

// The boot configuration sector (disk 0, sector 1) inside the config, or nullptr.
std::uint8_t* boot_configuration_sector(Config& config);

}  // namespace dvx::sim::secdrv
