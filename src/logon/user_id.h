// Windows user ids as the user types them: "domain\user", a user principal name "user@domain"
// (kept whole as the user, with an empty domain), or a bare user name on this computer.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace dvx::logon {

struct UserId {
    std::u16string domain;
    std::u16string user;
};

// Splits at the first backslash or at sign. A backslash separates the domain from the user; a
// text with an at sign is the user with an empty domain; a text without either gets the
// computer name as its domain. A separator in the first position gives two empty parts.
UserId split_user_id(std::u16string_view text);

// The same into fixed buffers. *domain_chars and *user_chars carry the capacities in characters
// in and the characters used (with the terminator) out. 1 on success; 0 when a part did not fit
// (as much as fits is copied, the thread's last error becomes 8 (ERROR_NOT_ENOUGH_MEMORY)).
int split_user_id(const char16_t* text, char16_t* domain, std::uint32_t* domain_chars, char16_t* user,
                  std::uint32_t* user_chars);

// The computer name as UTF-16.
std::u16string computer_name_wide();

// Compares two names without regard to the case of Latin letters (ASCII and Latin-1).
bool equals_ignore_case(std::u16string_view a, std::u16string_view b);

// Length of a terminated UTF-16 text (0 for null), and the same bounded by max characters.
std::size_t wide_length(const char16_t* text);
std::size_t wide_length(const char16_t* text, std::size_t max);

}  // namespace dvx::logon
