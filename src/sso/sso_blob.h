// The serialized form of the account list (little-endian):
//
//   0  magic 00 BE B4 67
//   4  version, u16 = 2
//   6  records back to back, each: u16 byte length + UTF-16LE user id with terminator,
//      the same for the password and the domain, then the last use as u32 low, u32 high
//      end mark 00 00 00 78 (a zero length, then 00 78); the rest is zero
//
// Every reader works on (blob, size) and never looks outside it. Rules for malformed data:
// - a zero length where a record begins ends the list; a zero length inside a record also
//   ends it, and the unfinished record is not taken;
// - a length word, field or time stamp that would pass the end of the blob, an odd byte
//   length, or a field of more than 511 characters makes the blob invalid (the parser refuses
//   it whole, a lookup answers "not found" for it): no partial record is ever taken;
// - a field without its terminator ends at the field's end; a field's text ends at its first
//   zero character.
// The writer stores at most 511 characters per field and only whole records followed by the
// end mark, so everything it writes reads back under these rules.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace dvx::sso {

inline constexpr std::uint8_t sso_magic[4] = {0x00, 0xBE, 0xB4, 0x67};
inline constexpr std::uint16_t sso_version = 2;
inline constexpr std::uint32_t sso_header_size = 6;
inline constexpr std::uint32_t sso_end_mark_size = 4;
inline constexpr std::uint32_t sso_time_size = 8;
inline constexpr std::size_t sso_max_field_chars = 511;

enum class SsoHeader {
    valid,
    empty,        // first four bytes zero
    not_sso,      // first byte not zero, or bytes 1 to 3 neither zero nor BE B4 67
    bad_version,  // magic right, but too short for the version or a version other than 2
};
// first_byte_bad tells the two kinds of not_sso apart (the parser logs only one of them).
SsoHeader check_sso_header(std::span<const std::uint8_t> blob, bool* first_byte_bad = nullptr);

// A field's text bytes inside the blob (after its length word, terminator included).
struct SsoField {
    std::uint32_t offset = 0;
    std::uint32_t bytes = 0;
};

struct SsoRecord {
    std::uint32_t offset = 0;  // of the record's first length word
    std::uint32_t size = 0;    // three length words, three fields and the time stamp
    SsoField user_id, password, domain;
    std::uint32_t last_use_low = 0, last_use_high = 0;
};

enum class SsoStep { record, end, invalid };

// Reads the record that starts at `offset` (which lies at or after the header). A record that
// turns out invalid after its user id was read still has out->user_id set.
SsoStep read_sso_record(std::span<const std::uint8_t> blob, std::uint32_t offset, SsoRecord* out);

// The field's text: its UTF-16LE units up to the first zero unit or the field's end.
std::u16string decode_sso_field(std::span<const std::uint8_t> blob, SsoField field);

// Bytes one record takes in the blob.
std::uint32_t sso_record_size(std::u16string_view user_id, std::u16string_view password,
                              std::u16string_view domain);

// Appends one record at *offset (writing the header first when *offset is 0) and the end mark
// behind it without advancing past it. Fails (false) when the header does not fit, when a
// field is longer than 511 characters, or when the record and its end mark do not fit in
// capacity; a failed append writes no part of the record.
bool append_sso_record(std::u16string_view user_id, std::u16string_view password, std::u16string_view domain,
                       std::uint32_t last_use_low, std::uint32_t last_use_high, std::uint8_t* blob,
                       std::uint32_t* offset, std::uint32_t capacity);

}  // namespace dvx::sso
