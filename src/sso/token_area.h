// The accounts' form on the token (761 bytes), read from the card or through the security
// driver:
//   0        1    number of records n, 0 to 8
//   1+95i   95    record i: domain (33), user id (33), password (21), ANSI, zero-terminated and
//                 zero-padded; last use (8: FILETIME, u32 low then u32 high, little-endian)
//   1+95n   20    SHA-1 of the n records (95 bytes each, the count byte not hashed), present
//                 when at least 20 bytes remain behind the records (n of 7 or less)
// The area is outside input: a count of 9 or more, or a field without its terminator, refuses
// the whole area, and a refused area never leaves a partly filled blob or table behind.
#pragma once
#include <array>
#include <cstdint>
#include <span>

namespace dvx::sso {

inline constexpr std::size_t token_area_size = 761;
inline constexpr std::size_t token_record_size = 95;
inline constexpr std::size_t token_max_records = 8;
inline constexpr std::size_t token_signature_size = 20;
inline constexpr std::size_t token_domain_size = 33, token_user_size = 33, token_password_size = 21;

enum class TokenAreaStatus {
    ok,             // no records, or a full area, or a signature that matches or is all zero
    overflow,       // count byte of 9 or more
    invalid,        // a field too long (no terminator inside its place)
    bad_signature,  // a non-zero signature that is not the digest of the records
};

// Fills `blob` (zeroed first, `size` bytes) with the area's accounts in the order they stand.
// Anything but ok leaves the blob all zero. `signed_area` tells whether a signature was checked.
TokenAreaStatus token_area_to_blob(std::span<const std::uint8_t, token_area_size> area, std::uint8_t* blob,
                                   std::uint32_t size, bool* signed_area = nullptr);

// The area of the first (at most 8) accounts of the table, newest first: fields cut to 32, 32
// and 20 characters, the signature behind the records when there is room.
void table_to_token_area(std::span<std::uint8_t, token_area_size> area);

}  // namespace dvx::sso
