// Small helpers for the fixed-size text fields that carry user ids and passwords to the driver:
// lengths that never read past a limit, copies that cut, and the ASCII case conversions.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace dvx::driver::password_text {

// Length of `text` (null: 0), reading at most `limit` bytes.
inline std::size_t bounded_length(const char* text, std::size_t limit) {
    if (!text) return 0;
    std::size_t length = 0;
    while (length < limit && text[length] != '\0') ++length;
    return length;
}

// Zero-fills `field` and copies into it the first `limit` characters of `text` (or all of it when
// shorter). `limit` is bounded by the field's size.
inline void fill_field(std::span<std::uint8_t> field, const char* text, std::size_t limit) {
    std::fill(field.begin(), field.end(), std::uint8_t{0});
    const std::size_t length = bounded_length(text, std::min(limit, field.size()));
    std::copy_n(reinterpret_cast<const std::uint8_t*>(text), length, field.begin());
}

inline void to_lower(std::span<std::uint8_t> field) {
    for (auto& c : field)
        if (c >= 'A' && c <= 'Z') c = static_cast<std::uint8_t>(c - 'A' + 'a');
}

inline void to_upper(std::span<std::uint8_t> field) {
    for (auto& c : field)
        if (c >= 'a' && c <= 'z') c = static_cast<std::uint8_t>(c - 'a' + 'A');
}

}  // namespace dvx::driver::password_text
