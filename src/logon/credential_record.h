// The plain form of the stored credential, built before it is encrypted: for user, password
// and domain in turn a 2-byte little-endian byte length (terminator included) and the UTF-16
// text with its terminator, then zero padding up to the encrypted size.
#pragma once
#include <cstdint>
#include <span>
#include <string_view>

namespace dvx::logon {

// The longest text a 16-bit length field can describe, in characters without the terminator.
inline constexpr std::size_t credential_text_max = 0xFFFF / 2 - 1;

// The encrypted size E of a record with these text lengths (characters without terminators):
// 2 × all characters + 76, rounded down to a multiple of 32, plus 32.
std::uint64_t encrypted_credential_size(std::size_t user_chars, std::size_t password_chars,
                                        std::size_t domain_chars);

// Writes the record into `out` after zeroing it; false when a text exceeds credential_text_max
// or the record does not fit (nothing but zeros is left then).
bool build_credential_record(std::u16string_view user, std::u16string_view password, std::u16string_view domain,
                             std::span<std::uint8_t> out);

// One output text: the caller's buffer and its size in bytes.
struct TextOut {
    char16_t* text;
    std::uint32_t bytes;
};

// Walks a decrypted record. Each length is read only when it lies inside `record`, each text
// taken only when it ends inside `record`; a text that does not fit its buffer is skipped.
// True when the record is whole; false (every output emptied) otherwise.
bool read_credential_record(std::span<const std::uint8_t> record, TextOut user, TextOut password, TextOut domain);

}  // namespace dvx::logon
