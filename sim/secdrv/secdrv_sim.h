// The simulated Dorvanix security driver, device "\\.\DuvidOR": answers the 870-byte qrvsec_req
// on control code 0x8CE13394 from a plain Config, checks what the real driver would check
// (process ids per handle, locks, buffer addresses, passwords), does its cryptography through
// the simulators' crypto seam (sim/crypto), and can be told to fail. Install it on the current host machine:
//
//     auto drv = dvx::sim::secdrv::install(dvx::sim::secdrv::demo_config("Software"));
//     drv->fail_command(QRVSEC_GET_PLATFORM_NAME, Fault::status(0x8084));
//     ... product code opens "\\.\DuvidOR" ...
//     EXPECT_EQ(0u, drv->open_handles());
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/machine.h"
#include "secdrv/secdrv_config.h"
#include "secdrv/secdrv_status.h"

namespace dvx::sim::secdrv {

inline constexpr const char* device_name = "\\\\.\\DuvidOR";
inline constexpr const char* driver_file = "C:\\Windows\\system32\\Drivers\\dvxw2k.sys";
inline constexpr std::uint32_t control_code = 0x8CE13394;
inline constexpr std::size_t request_size = 870;

// Command codes.
enum : std::uint32_t {
    QRVSEC_GET_PLATFORM_NAME = 0x7,
    QRVSEC_ASSIGN_PROCESS_ID = 0x10,
    QRVSEC_RELEASE_PROCESS_ID = 0x11,
    QRVSEC_LOW_LEVEL_COMMAND = 0x810,
    QRVSEC_EC_CREATE_CONTEXT = 0x2021,
    QRVSEC_EC_DELETE_CONTEXT = 0x2022,
    QRVSEC_EC_SET_PRIVATE_KEY = 0x2023,
    QRVSEC_EC_SET_PUBLIC_KEY = 0x2024,
    QRVSEC_EC_GENERATE_KEY_PAIR = 0x2025,
    QRVSEC_EC_EL_GAMAL_ENCRYPT = 0x2026,
    QRVSEC_EC_EL_GAMAL_DECRYPT = 0x2027,
    QRVSEC_EC_DSA_GENERATE = 0x2028,
    QRVSEC_EC_DSA_VERIFY = 0x2029,
    QRVSEC_EC_GET_HASH_OF_KEY = 0x202A,
    QRVSEC_BC_CREATE_CONTEXT = 0x202B,
    QRVSEC_BC_DELETE_CONTEXT = 0x202C,
    QRVSEC_BC_SET_KEY = 0x202D,
    QRVSEC_BC_CIPHER = 0x202E,
    QRVSEC_CALCULATE_HASH = 0x2030,
    QRVSEC_EC_QUERY_PUBLIC_KEY = 0x2032,
    QRVSEC_CRYPTO_OPERATION = 0x50000,
    QRVSEC_GET_DATA_BY_TAG = 0xCE010025,
    QRVSEC_OPEN_DISK = 0xCE01002A,
    QRVSEC_ACQUIRE_PROTECTED_SECTORS = 0xCE01002B,
    QRVSEC_READ_DISK_RAW_SECTORS = 0xCE01002C,
    QRVSEC_WRITE_DISK_RAW_SECTORS = 0xCE01002D,
    QRVSEC_RELEASE_PROTECTED_SECTORS = 0xCE01002E,
    QRVSEC_CLOSE_DISK = 0xCE01002F,
    QRVSEC_AES_OPERATION = 0xCE010041,
    QRVSEC_DES_OPERATION = 0xCE010042,
    QRVSEC_CHANGE_PASSWORD_V4 = 0xCE010043,
    QRVSEC_GET_CASE_CONVERSION = 0xCE010047,
    QRVSEC_VERIFY_PASSWORD = 0xCE010048,
    QRVSEC_CHANGE_PASSWORD = 0xCE01004A,
    QRVSEC_ACQUIRE_BOOT_DATA_LOCK = 0xCE01004C,
    QRVSEC_RELEASE_BOOT_DATA_LOCK = 0xCE01004D,
    QRVSEC_READ_BOOT_DATA = 0xCE01004E,
    QRVSEC_CHECK_BOOT_DATA_DISK = 0xCE010050,
    QRVSEC_LOAD_FINGERPRINT_DATA = 0xCE010059,
    QRVSEC_GET_PASSWORD_CHANGE_STRATEGY = 0xCE01005A,
};

// Crypto sub functions (QRVSEC_CRYPTO_OPERATION, offset 12).
enum : std::uint32_t {
    crypto_des_encrypt = 0x20010,
    crypto_des_decrypt = 0x20011,
    crypto_xdes_encrypt = 0x20020,
    crypto_xdes_decrypt = 0x20021,
    crypto_random = 0x50000,
};

// What an injected fault does to the request it hits.
struct Fault {
    enum class Kind {
        windows_error,  // DeviceIoControl fails with `value`; the block is left untouched
        status,         // qrvsec_status = value; nothing else is processed or written
        sub_status,     // envelopes: qrvsec_status 0, sub-function status = value, output length 0
        token_removed,  // the token leaves the slot (card status bit 0 clears), then the request runs
    };
    Kind kind = Kind::status;
    std::uint32_t value = 0;
    bool sticky = false;  // false: the fault fires once and is removed

    static Fault windows_error(std::uint32_t e, bool sticky = false) { return {Kind::windows_error, e, sticky}; }
    static Fault status(std::uint32_t s, bool sticky = false) { return {Kind::status, s, sticky}; }
    static Fault sub_status(std::uint32_t s, bool sticky = false) { return {Kind::sub_status, s, sticky}; }
    static Fault token_removed() { return {Kind::token_removed, 0, false}; }
};

// One request as the driver saw it (no field contents: the log never holds a secret).
struct LogEntry {
    std::uint64_t number = 0;  // 1-based over every control on every handle
    std::uint32_t handle = 0;  // the driver's id of the open handle (1, 2, ...)
    std::uint32_t control_code = 0;
    std::uint32_t command = 0;
    std::uint32_t sub_function = 0;  // low-level or crypto sub function, else 0
    std::uint32_t status = 0;        // qrvsec_status written (0 for a failed DeviceIoControl)
    std::uint32_t sub_status = 0;    // envelopes only
    std::uint32_t windows_error = 0;  // non-zero: DeviceIoControl failed
    bool injected = false;
    std::uint64_t time_ms = 0;
};

struct State;

class SecurityDriver : public host::Device {
public:
    explicit SecurityDriver(Config config);
    ~SecurityDriver() override;

    std::unique_ptr<host::DeviceConnection> open(std::uint32_t* error) override;

    // The driver's state: read it, or change it between requests.
    Config& config();

    // Faults. Request numbers count every control (1-based, see request_count()). Command faults
    // match the command code; with a sub function they match only that low-level or crypto sub
    // function of the envelope command. Faults are tried in the order they were added.
    void fail_request(std::uint64_t number, Fault fault);
    void fail_command(std::uint32_t command, Fault fault);
    void fail_sub_function(std::uint32_t command, std::uint32_t sub_function, Fault fault);
    void fail_open(std::uint32_t windows_error, bool sticky = false);
    void clear_faults();
    std::size_t pending_faults() const;

    // Locks held "by another process" for `ms` of virtual time from now.
    void hold_boot_data_lock_elsewhere(std::uint64_t ms);
    void hold_sector_lock_elsewhere(std::uint64_t ms);

    // Counters for leak checks.
    std::size_t open_handles() const;
    std::size_t live_pids() const;
    std::size_t held_locks() const;
    std::size_t live_contexts() const;  // EC and BC contexts
    std::size_t open_disks() const;
    std::size_t reclaimed_at_close() const;  // pids, locks, contexts and disks a close had to clean up
    std::uint64_t request_count() const;
    std::uint64_t requests(std::uint32_t command) const;
    std::uint64_t requests(std::uint32_t command, std::uint32_t sub_function) const;
    const std::vector<LogEntry>& log() const;
    void clear_log();

    // The logon verifier the driver reports now (derived from user id and password).
    Key16 logon_verifier() const;

    // Control codes other than 0x8CE13394 go to this device (one connection per handle), as the
    // "Bastion"/"Roamer" driver carries the token reader frames; null: they fail.
    void set_reader_passthrough(std::shared_ptr<host::Device> reader);

private:
    std::shared_ptr<State> state_;
};

// Creates the driver, registers it under "\\.\DuvidOR" with the current host machine together
// with the message table of dvxw2k.sys, and returns it.
std::shared_ptr<SecurityDriver> install(Config config);

// Texts of the driver's own message table (statuses not listed among the fixed driver texts).
const std::map<std::uint32_t, std::string>& message_table();

}  // namespace dvx::sim::secdrv
