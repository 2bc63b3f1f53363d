// The password record of the token (EF CE 17, 150 bytes) and the password block, value and key.
//
// Record layout (multi-byte numbers little-endian, as the suite writes them):
//   0  21  not used here          36  1  minimum password length
//  21   1  flags (below)          37  1  maximum password length
//  22   2  usage allowance        38 16  application key encrypted for the current password
//  24   2  current usage counter  54 96  history: six password values, newest first
//  26   2  validity in days
//  28   8  expiry date, one decimal digit per byte: yyyymmdd
//
// The record comes from the card: it is outside input. Parsing takes exactly 150 bytes; the
// expiry date is decoded only through expiry_date(), which refuses digits above 9 and
// impossible dates. Every record wipes itself when destroyed (it holds the encrypted key and
// the password values of the history).
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/clock.h"

namespace dvx::token {

inline constexpr std::size_t password_record_size = 150;
inline constexpr std::size_t password_value_size = 16;
inline constexpr std::size_t password_history_depth = 6;

// Offsets of the fields the program writes back.
inline constexpr std::uint8_t record_offset_flags = 21;
inline constexpr std::uint8_t record_offset_counter = 24;
inline constexpr std::uint8_t record_offset_expiry = 28;
inline constexpr std::uint8_t record_offset_app_key = 38;
inline constexpr std::uint8_t record_offset_history = 54;

inline constexpr std::uint8_t flag_must_change = 0x01;
inline constexpr std::uint8_t flag_change_forbidden = 0x02;
inline constexpr std::uint8_t flag_expires = 0x04;
inline constexpr std::uint8_t flag_usage_counted = 0x08;

using PasswordValue = std::array<std::uint8_t, password_value_size>;
using ExpiryDigits = std::array<std::uint8_t, 8>;

struct PasswordRecord {
    std::array<std::uint8_t, 21> head{};
    std::uint8_t flags = 0;
    std::uint16_t allowance = 0;
    std::uint16_t counter = 0;
    std::uint16_t validity_days = 0;
    ExpiryDigits expiry{};
    std::uint8_t min_length = 0;
    std::uint8_t max_length = 0;
    std::array<std::uint8_t, 16> app_key{};
    std::array<PasswordValue, password_history_depth> history{};

    PasswordRecord() = default;
    PasswordRecord(const PasswordRecord&) = delete;
    PasswordRecord& operator=(const PasswordRecord&) = delete;
    ~PasswordRecord();
};

// False unless `bytes` holds exactly one record.
bool parse_password_record(std::span<const std::uint8_t> bytes, PasswordRecord& out);
void write_password_record(const PasswordRecord& record, std::span<std::uint8_t, password_record_size> out);
// The history written as it stands in the record (96 bytes).
void write_password_history(const PasswordRecord& record, std::span<std::uint8_t, 96> out);

// The 0-based history entry equal to `value`, or -1.
int password_history_index(const PasswordRecord& record, std::span<const std::uint8_t, password_value_size> value);
// `value` goes in front; the oldest of the six drops out.
void push_password_history(PasswordRecord& record, std::span<const std::uint8_t, password_value_size> value);

// `today` plus `days` calendar days, as the record's eight digit bytes.
ExpiryDigits expiry_digits(const platform::LocalTime& today, std::uint32_t days);
// False for a digit above 9, a month outside 1..12 or a day outside the month.
bool expiry_date(const ExpiryDigits& digits, std::uint32_t* year, std::uint32_t* month, std::uint32_t* day);

// The 16-byte password block: the password's bytes repeated from the start until 16 bytes are
// filled (at most its first 16 count); 16 zero bytes for the empty password.
void make_password_block(std::string_view password, std::span<std::uint8_t, 16> block);

}  // namespace dvx::token
