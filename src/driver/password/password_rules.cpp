// Character and complexity rules for a new password.
#include "driver/password/password_rules.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "diag/error_text.h"
#include "diag/format.h"
#include "diag/log.h"
#include "driver/queries/boot_config.h"
#include "driver/password/password_text.h"
#include "driver/queries/tag_queries.h"
#include "util/wipe.h"

namespace dvx::driver {

namespace {

// Shown after a rejected character when the rule byte selects the first set; the list of special
// characters is appended after this text.
constexpr const char* invalid_characters_set_1 =
    "The new Dorvanix\xAE password contains invalid character(s). Only the following characters are accepted:\n"
    "'A' to 'Z', 'a' to 'z', '0' to '9', white space, and any of the following special characters: ";
constexpr const char* invalid_characters_set_2 =
    "The new Dorvanix\xAE password contains invalid character(s). Only the following characters are accepted:\n"
    "'A' to 'Z', 'a' to 'z', '0' to '9', and any of the following special characters: ";

// Policy word 1, bit 20: the complexity rules are switched off for this user.
constexpr std::uint32_t policy_skip_complexity = 1u << 20;

// Plain ASCII ranges only, so bytes from 0x80 upwards are never letters or digits here, whatever
// the locale.
bool is_ascii_letter_or_digit(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Set 1 without its blank, as the message lists it.
void set_invalid_characters_text(bool second_set) {
    if (second_set) {
        diag::set_error_text("%s%s", invalid_characters_set_2, character_set_2);
        return;
    }
    const std::string_view set_1(character_set_1);
    // find returns npos when there is no blank, and substr then keeps the whole set.
    diag::set_error_text("%s%s", invalid_characters_set_1, set_1.substr(0, set_1.find(' ')));
}

// A character's code as a signed 8-bit value (bytes from 0x80 count as negative), whatever the
// signedness of char.
int signed_byte(char c) {
    // Example: 0xE9 gives 233 - 256 = -23, so the distance test in too_simple uses the same
    // numbers on every platform.
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x80 ? byte - 0x100 : byte;
}

// Adjacent characters whose codes (signed 8-bit) lie less than 3 apart, against half the length.
bool too_simple(const char* password, std::size_t length) {
    // A single character has no neighbour, so it can never be too simple.
    if (length < 2) return false;
    std::size_t close = 0;
    for (std::size_t i = 0; i + 1 < length; ++i) {
        const int a = signed_byte(password[i]);
        const int b = signed_byte(password[i + 1]);
        if (std::abs(a - b) < 3) ++close;
    }
    // Example: "abcd" has three neighbouring pairs one apart, so close = 3 > (4 + 1) / 2 = 2 and
    // it is too simple; in "a1b2" each pair is at least 48 apart, so close = 0.
    return close > (length + 1) / 2;
}

void print_pair_count(std::size_t count) {
    char line[96];
    diag::format_to(line, sizeof line, "  Number of characters can be connected to pairs = %d\r\n",
                    static_cast<int>(count));
    std::fputs(line, stdout);
}

// Positions whose character occurs again further on, against a quarter of the length.
bool too_many_repeated(const char* password, std::size_t length) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < length; ++i)
        if (std::find(password + i + 1, password + length, password[i]) != password + length) ++count;
    print_pair_count(count);
    // In effect the limit is count > length / 4. For "aabb", 2 * 2 = 4 > 4 / 2 = 2, so it is
    // rejected.
    if (2 * count <= length / 2) return false;
    print_pair_count(count);
    return true;
}

// Positions where both passwords hold the same character, against half the shorter length.
bool too_similar(const char* new_password, std::size_t new_length, const char* old_password, std::size_t old_length) {
    const std::size_t n = std::min(new_length, old_length);
    // Only an empty new password reaches this with n = 0, because the caller has already returned
    // on an empty old one; it is then reported as too similar.
    if (n == 0) return true;
    std::size_t same = 0;
    for (std::size_t k = 0; k < n; ++k)
        if (new_password[k] == old_password[k]) ++same;
    // Compared position by position, not by content. Example: "abcdef" against "abcxyz" gives n =
    // 6 and same = 3 ≥ (6 + 1) / 2 = 3, so too similar.
    return same >= (n + 1) / 2;
}

// Puts the English reason into the last-error text and passes the result code through, so every
// rejection is a single return.
int reject(int result, const char* reason) {
    diag::set_error_text("%s", reason);
    return result;
}

// The new password as the rules see it: at most 127 characters in a zeroed 128-byte buffer.
using RuleCopy = util::SecretArray<char, complexity_max_length + 1>;

}  // namespace

bool check_password_characters(const char* password) {
    diag::clear_error_text();
    // The rule byte may load the boot configuration sector; if that read fails the byte is 0, so
    // the first set applies with its restriction.
    const std::uint8_t rules = boot_configuration_byte(boot_byte_password_rules);
    if (rules & rule_no_character_restriction) return true;
    const bool second_set = (rules & rule_second_character_set) != 0;
    const char* allowed = second_set ? character_set_2 : character_set_1;
    // A null password is read as empty and passes.
    for (const char* p = password ? password : ""; *p != '\0'; ++p) {
        // A byte that is letter, digit or in the chosen set is accepted; the loop stops before the
        // terminator, so strchr never matches the set's own terminator.
        if (is_ascii_letter_or_digit(*p) || std::strchr(allowed, *p)) continue;
        set_invalid_characters_text(second_set);
        return false;
    }
    return true;
}

int check_password_complexity(const char* new_password, std::size_t new_length, const char* old_password,
                              std::size_t old_length) {
    diag::clear_error_text();
    std::array<std::uint32_t, 2> policy{};
    // When the policy cannot be read, the complexity rules still run.
    if (get_policy(policy)) {
        const bool skip = (policy[1] & policy_skip_complexity) != 0;
        diag::log_line("Ignore password complexity check: %d", skip ? 1 : 0);
        if (skip) return complexity_accepted;
    }

    RuleCopy copy;
    // The length is bounded by both new_length and 127, and the buffer stays zero past it, so the
    // copy is always terminated for the user-id search.
    const std::size_t length =
        password_text::bounded_length(new_password, std::min(new_length, complexity_max_length));
    std::copy_n(new_password ? new_password : "", length, copy.bytes.begin());
    const char* password = copy.bytes.data();

    if (password_contains_user_id(password))
        return reject(complexity_contains_user_id, "Password must not contain user id.");
    if (too_simple(password, length)) return reject(complexity_too_simple, "The new password is too simple.");
    if (too_many_repeated(password, length))
        return reject(complexity_repeated_characters, "There are too many same characters appear in the password.");

    const std::size_t old_used = password_text::bounded_length(old_password, old_length);
    // An empty or null old password ends the checks here, so it is never compared against.
    if (old_used < 1) return complexity_accepted;
    // Identical only when the lengths match too; std::equal reads just the first length characters
    // of the old password.
    if (length == old_used && std::equal(password, password + length, old_password))
        return reject(complexity_same_as_old, "The new password must be different from the old password.");
    if (too_similar(password, length, old_password, old_used))
        return reject(complexity_too_similar, "The new password is too similar to the old password.");
    return complexity_accepted;
}

}  // namespace dvx::driver
