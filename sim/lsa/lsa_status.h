// The NTSTATUS values the simulated LSA answers with, as Windows names them.
#pragma once
#include <cstdint>

namespace dvx::sim::lsa {

inline constexpr std::uint32_t status_success = 0x00000000;
inline constexpr std::uint32_t status_invalid_parameter = 0xC000000D;
inline constexpr std::uint32_t status_no_such_user = 0xC0000064;
inline constexpr std::uint32_t status_wrong_password = 0xC000006A;
inline constexpr std::uint32_t status_password_restriction = 0xC000006C;
inline constexpr std::uint32_t status_logon_failure = 0xC000006D;
inline constexpr std::uint32_t status_account_restriction = 0xC000006E;
inline constexpr std::uint32_t status_password_expired = 0xC0000071;
inline constexpr std::uint32_t status_account_disabled = 0xC0000072;
inline constexpr std::uint32_t status_password_must_change = 0xC0000224;

// The answer to one request: Windows' status and sub-status.
struct Answer {
    std::uint32_t status = status_success;
    std::uint32_t substatus = 0;
    bool operator==(const Answer&) const = default;
};

// Windows' name of a status, for people reading cpsim's output ("STATUS_LOGON_FAILURE").
const char* status_name(std::uint32_t status);

}  // namespace dvx::sim::lsa
