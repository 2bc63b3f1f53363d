// Status values the simulated security driver writes into qrvsec_status and the sub-function
// status fields. The low ones are the driver's documented statuses; the others are the values this
// driver chose where the contract leaves the status to the driver.
#pragma once
#include <cstdint>

namespace dvx::sim::secdrv {

namespace status {
inline constexpr std::uint32_t ok = 0;
inline constexpr std::uint32_t self_test_error = 0x8080;
inline constexpr std::uint32_t access_denied = 0x8081;  // no live process id, lock not held, change refused
inline constexpr std::uint32_t user_not_found = 0x8082;
inline constexpr std::uint32_t invalid_user = 0x8083;  // user id of a password request is not the pre-boot user
inline constexpr std::uint32_t wrong_platform = 0x8084;
inline constexpr std::uint32_t invalid_parameter = 0x8091;  // bad field, length or buffer address
inline constexpr std::uint32_t invalid_data = 0x8093;       // failed signature or El Gamal tag
inline constexpr std::uint32_t not_available = 0x8094;      // no pre-boot logon, no such tag, no token
inline constexpr std::uint32_t write_protected = 0x8095;
inline constexpr std::uint32_t no_space = 0x8096;  // too many process ids or contexts on one handle
inline constexpr std::uint32_t key_parity = 0x8097;
inline constexpr std::uint32_t invalid_key_number = 0x8099;
inline constexpr std::uint32_t invalid_function = 0x80EE;  // unknown command, sub function or generation

inline constexpr std::uint32_t device_busy = 0x80000011;       // a lock is held by another handle
inline constexpr std::uint32_t buffer_too_small = 0xC0000023;  // needed size written back
inline constexpr std::uint32_t wrong_password = 0xC000006A;    // verify / change with a wrong password
inline constexpr std::uint32_t object_not_found = 0xC0000034;  // open disk: no such physical drive

inline constexpr std::uint32_t password_length = 0xE0000004;  // result value 1 carries the limit
inline constexpr std::uint32_t password_recently_used = 0xE0000005;
inline constexpr std::uint32_t password_complexity = 0xE0000006;

// Token (sub functions 19 and 26).
inline constexpr std::uint32_t token_recently_used = 0x8041;
inline constexpr std::uint32_t token_same_password = 0x8042;
inline constexpr std::uint32_t token_too_short = 0x8044;
inline constexpr std::uint32_t token_too_long = 0x8045;
inline constexpr std::uint32_t token_no_permission = 0x8046;
inline constexpr std::uint32_t token_wrong_password = 0x03006300;
inline constexpr std::uint32_t token_locked = 0x03006983;
}  // namespace status

// Windows errors the device answers with when DeviceIoControl itself fails.
namespace win_error {
inline constexpr std::uint32_t invalid_function = 1;   // unknown control code
inline constexpr std::uint32_t invalid_parameter = 87;  // block shorter than 870 bytes
inline constexpr std::uint32_t gen_failure = 31;
}  // namespace win_error

}  // namespace dvx::sim::secdrv
