// Reads the packed Kerberos requests a credential provider hands to the Negotiate package:
// the interactive (or workstation-unlock) logon and the change-password request. Every field is
// read through the byte cursor; a counted string must lie inside the buffer, after its header.
#pragma once
#include <cstdint>
#include <span>
#include <string>

namespace dvx::sim::lsa {

inline constexpr std::uint32_t kerb_interactive_logon = 2;
inline constexpr std::uint32_t kerb_workstation_unlock_logon = 7;
inline constexpr std::uint32_t kerb_change_password_message = 7;

enum class RequestKind { interactive_logon, unlock_logon, change_password };

// A decoded request. The passwords are as packed (usually in the protected form); the
// destructor wipes them.
struct Request {
    RequestKind kind = RequestKind::interactive_logon;
    std::uint32_t message_type = 0;
    std::u16string domain;
    std::u16string user;
    std::u16string password;      // logons: the password; change: the old password
    std::u16string new_password;  // change only
    bool impersonating = false;   // change only

    Request() = default;
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;
    Request(Request&&) = default;
    Request& operator=(Request&&) = default;
    ~Request();
};

enum class DecodeStatus { ok, too_short, unknown_message_type, bad_string };

// Tells the two layouts with message type 7 apart by the offset of their first string (36 for
// an unlock logon, 40 for a change-password request).
DecodeStatus decode_request(std::span<const std::uint8_t> buffer, Request* out);

const char* decode_status_text(DecodeStatus status);

}  // namespace dvx::sim::lsa
