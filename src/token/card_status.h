// The card status of the last token request, the one number other layers report a card failure
// by, and the texts of the reader driver statuses.
#pragma once
#include <cstdint>

#include "token/token_state.h"

namespace dvx::token {

// Status words the card layers tell apart.
inline constexpr std::uint16_t sw_success = 0x9000;
inline constexpr std::uint16_t sw_wrong_password = 0x6300;
inline constexpr std::uint16_t sw_blocked = 0x6983;
inline constexpr std::uint16_t sw_file_not_found = 0x6A82;

// Reader driver statuses the layers name.
inline constexpr std::uint32_t reader_status_locked = 5;
inline constexpr std::uint32_t reader_status_no_card = 8;

// The Windows error recorded for a card answer that cannot be read (ERROR_INVALID_DATA).
inline constexpr std::uint32_t error_invalid_answer = 13;

// Each output may be null.
void get_card_status(std::uint32_t* windows_error, std::uint32_t* reader_status, std::uint16_t* status_word);
void clear_card_status();
// The Windows error when non-zero, else the reader status when non-zero, else SW1 x 256 + SW2;
// -1 for the status word 00 00.
std::int32_t card_status_code(std::uint32_t windows_error, std::uint32_t reader_status, std::uint16_t status_word);
std::int32_t current_card_status_code();
std::uint16_t current_status_word();

// The reader driver's text for a status ("" for 0); statuses of 15 and above print as
// "Unexpected error (status: 0x........).". Valid until the next call.
const char* reader_status_text(std::uint32_t status);

// Recording. A failure always lands in the status unless `keep_first` is set and an earlier
// failure is still there (clean-up steps keep the first failure readable).
void record_failure(std::uint32_t windows_error, std::uint32_t reader_status, bool keep_first = false);
void record_status_word(std::uint8_t sw1, std::uint8_t sw2);
void record_success_status();  // (0, 0, 90 00)
bool failure_recorded();

}  // namespace dvx::token
