// The token's own user password: verification by the card, a change under the rules of the
// password record (length limits, history of six, expiry date, usage counter, permission flags)
// with the application key re-encrypted for the new password, and the remote reset by challenge
// and response.
//
// The card compares the password value OWF128(OWF128(block)); the password key OWF128(block)
// keeps the application key in the record (extended DES, CBC, zero IV). Blocks, values, keys,
// the application key and the session key live only inside one operation and are wiped on every
// path. Change and reset always leave the reader powered down and unlocked and close their
// registered handle of the security driver.
//
// For the logon layer: verify_card_password() is the token password check of a logon, unlock
// or re-authentication (it opens and closes its own reader session).
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "platform/types.h"

namespace dvx::token {

// Codes of change_card_password beyond the card and driver statuses.
inline constexpr std::uint32_t change_not_permitted = 8;
inline constexpr std::uint32_t change_write_failed = 9;
inline constexpr std::uint32_t password_too_short = 25;
inline constexpr std::uint32_t password_too_long = 26;
inline constexpr std::uint32_t password_recently_used = 27;

inline constexpr std::size_t reset_challenge_text_size = 33;

// True when the card accepts the password.
bool verify_card_password(const char* password);

// 0 on success, else the failing step's code: 8 (not permitted), 25, 26, 27 (rules), 9 (usage
// counter or expiry date not written), else the card status code (Windows error, reader status,
// else the status word). The error text carries the message for the code. `min_length` and
// `max_length` receive the record's limits once it has been read.
std::uint32_t change_card_password(platform::Handle reader, std::uint32_t reader_id, const char* old_password,
                                   const char* new_password, std::uint32_t* min_length, std::uint32_t* max_length);

// What the reset reports besides its result.
struct ResetStatus {
    std::uint32_t reader_status = 0;
    std::uint16_t status_word = 0;
    std::uint32_t windows_error = 0;
};

// Run inside the caller's locked session after a successful check_reset_response. 0 on success,
// 25 / 26 when the new password is too short / too long, else the failing step (3 to 16), which
// the caller logs as "USB reset password throw: %d". `new_password` receives the case policy.
int reset_card_password(platform::Handle reader, std::uint32_t reader_id, std::string& new_password,
                        std::uint32_t* min_length, std::uint32_t* max_length, ResetStatus* status);

// The 16-byte remote-reset challenge as 32 upper-case hexadecimal digits and a terminator.
bool get_reset_challenge(platform::Handle reader, std::uint32_t reader_id,
                         std::array<char, reset_challenge_text_size>& out);
// 0 when the card accepts the administrator's response (hexadecimal text; its first 8 bytes are
// sent), else -1.
int check_reset_response(platform::Handle reader, std::uint32_t reader_id, const char* response);

}  // namespace dvx::token
