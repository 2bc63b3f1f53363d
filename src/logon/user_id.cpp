/*
 * Splits Windows user ids at the first backslash or at sign, and compares and measures UTF-16
 * names. Both split_user_id overloads share find_separator and the computer-name fallback for a
 * bare name. The buffer overload takes capacities in and gives counts out, and it reports
 * truncation through its result and the thread's last error.
 */
#include "logon/user_id.h"

#include <algorithm>

#include "diag/log.h"
#include "diag/text_convert.h"
#include "platform/process.h"
#include "platform/types.h"

namespace dvx::logon {

namespace {

constexpr std::size_t no_separator = std::u16string_view::npos;

// The first separator decides: "dom\a@b" gives domain "dom" and user "a@b", while "a@b\c" stops at
// the at sign and stays whole as the user.
std::size_t find_separator(std::u16string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == u'\\' || text[i] == u'@') return i;
    return no_separator;
}

// Only A–Z and the Latin-1 capitals 0xC0–0xDE, leaving out 0xD7, gain 0x20; every other unit,
// surrogates included, passes unchanged.
char16_t fold(char16_t c) {
    if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 0x20);
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char16_t>(c + 0x20);
    return c;
}

// Copies as much of text as fits into out (capacity characters with the terminator); true when
// all of it fitted.
bool copy_bounded(std::u16string_view text, char16_t* out, std::uint32_t capacity) {
    if (!out || capacity == 0) return false;  // not even the terminator fits
    const std::size_t n = std::min<std::size_t>(text.size(), capacity - 1);
    std::copy_n(text.data(), n, out);
    out[n] = u'\0';
    return n == text.size();
}

}  // namespace

std::size_t wide_length(const char16_t* text) {
    if (!text) return 0;
    std::size_t n = 0;
    while (text[n]) ++n;
    return n;
}

// Stops at max even without a terminator, so a full buffer can be measured.
std::size_t wide_length(const char16_t* text, std::size_t max) {
    if (!text) return 0;
    std::size_t n = 0;
    while (n < max && text[n]) ++n;
    return n;
}

std::u16string computer_name_wide() {
    const std::string name = platform::computer_name();
    char16_t buffer[256] = {};
    diag::to_wide_by_system_cp(name.c_str(), buffer);
    return buffer;
}

bool equals_ignore_case(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

UserId split_user_id(std::u16string_view text) {
    const std::size_t at = find_separator(text);
    // A bare name such as "alice" gets the computer name as its domain; a separator in the first
    // position gives two empty parts.
    if (at == no_separator) return {computer_name_wide(), std::u16string(text)};
    if (at == 0) return {};
    if (text[at] == u'@') return {std::u16string(), std::u16string(text)};
    return {std::u16string(text.substr(0, at)), std::u16string(text.substr(at + 1))};
}

int split_user_id(const char16_t* text, char16_t* domain, std::uint32_t* domain_chars, char16_t* user,
                  std::uint32_t* user_chars) {
    // Cleared first so a caller reads 0 after success; only a failure below sets it again.
    platform::set_last_error(0);
    const std::u16string_view whole(text ? text : u"");
    // A null count pointer means zero capacity: that part then fails to fit and no count is
    // written back.
    const std::uint32_t domain_capacity = domain_chars ? *domain_chars : 0;
    const std::uint32_t user_capacity = user_chars ? *user_chars : 0;
    auto set_count = [](std::uint32_t* count, std::size_t value) {
        if (count) *count = static_cast<std::uint32_t>(value);
    };
    int ok = 1;
    const std::size_t at = find_separator(whole);

    if (at == no_separator) {
        if (!copy_bounded(whole, user, user_capacity)) {
            diag::log_line("Not enough space to store the user id. Required memory: %lu bytes", whole.size() + 1);
            ok = 0;
        }
        set_count(user_chars, whole.size() + 1);
        const std::u16string computer = computer_name_wide();
        // Like GetComputerNameW: the name only when it fits whole, else the size it needs.
        if (domain && computer.size() < domain_capacity) {
            copy_bounded(computer, domain, domain_capacity);
        } else {
            if (domain && domain_capacity) domain[0] = u'\0';
            ok = 0;
        }
        set_count(domain_chars, computer.size() + 1);
    } else if (at == 0) {
        // Both parts become empty texts with counts of 1; a zero capacity for either makes the
        // call return 0.
        if (!copy_bounded(u"", domain, domain_capacity) || !copy_bounded(u"", user, user_capacity)) ok = 0;
        set_count(domain_chars, 1);
        set_count(user_chars, 1);
    } else if (whole[at] == u'@') {
        // A user principal name: the whole text is the user.
        if (whole.size() < user_capacity && user) {
            // The whole text fits only when its length is below the capacity, which leaves room
            // for the terminator.
            copy_bounded(whole, user, user_capacity);
            if (!copy_bounded(u"", domain, domain_capacity)) ok = 0;
            set_count(domain_chars, 1);
        } else {
            diag::log_line("Not enough space to store the user id. Required memory: %lu characters",
                           whole.size() + 1);
            ok = 0;
        }
        set_count(user_chars, whole.size() + 1);
    } else {
        // Worked example: "CORP\alice" with capacities 16 and 4 gives at 4, domain "CORP" and
        // *domain_chars 5, but the user is cut to "ali" with *user_chars 6, the size a second call
        // needs, so the call returns 0.
        const std::u16string_view domain_part = whole.substr(0, at);
        const std::u16string_view user_part = whole.substr(at + 1);
        if (!copy_bounded(domain_part, domain, domain_capacity)) {
            diag::log_line("Not enough space to store the domain name. Required memory: %lu bytes", at);
            ok = 0;
        }
        set_count(domain_chars, at + 1);
        if (!copy_bounded(user_part, user, user_capacity)) {
            diag::log_line("Not enough space to store the user id. Required memory: %lu bytes", user_part.size() + 1);
            ok = 0;
        }
        set_count(user_chars, user_part.size() + 1);
    }
    if (!ok) platform::set_last_error(platform::error_not_enough_memory);
    return ok;
}

}  // namespace dvx::logon
