// The rules a new pre-boot password must pass before it is sent to the driver: allowed
// characters (chosen by the rule byte of the boot configuration sector), a minimum of variety,
// no character repeated too often, no user id inside and a real difference from the old
// password. A rejected password leaves the reason in the last-error text, as the English
// wording that the dialog translates when it shows it.
#pragma once
#include <cstddef>

namespace dvx::driver {

// Results of check_password_complexity.
enum ComplexityResult : int {
    complexity_accepted = 0,
    complexity_contains_user_id = 1,
    complexity_too_similar = 2,
    complexity_too_simple = 3,
    complexity_repeated_characters = 4,
    complexity_same_as_old = 5,
};

// The longest new password the complexity rules look at.
inline constexpr std::size_t complexity_max_length = 127;

// Special characters allowed besides ASCII letters and digits: set 1 also allows the blank.
inline constexpr const char* character_set_1 = "!\"%&/()=?*+'<>;,:._- ";
inline constexpr const char* character_set_2 = "!%&*()-_+;:,<.>/?$\\#@{}[]";

// True when every character of `password` (null: empty) is allowed.
bool check_password_characters(const char* password);

// `new_length` and `old_length` are the passwords' lengths; a password is never read past its
// terminator or past its length, and the new one is looked at up to 127 characters.
int check_password_complexity(const char* new_password, std::size_t new_length, const char* old_password,
                              std::size_t old_length);

// Whether the pre-boot user id occurs in `password` (case-sensitive); false when the driver
// reports no user id.
bool password_contains_user_id(const char* password);

}  // namespace dvx::driver
