// QRVSEC_GET_DATA_BY_TAG and the answer it writes into the caller's buffer.
#pragma once
#include <cstddef>

namespace dvx::driver::data_by_tag_layout {
inline constexpr std::size_t tag = 8;        // u16
inline constexpr std::size_t capacity = 10;  // u16
inline constexpr std::size_t response = 12;  // u32 address of the answer buffer

// The answer: two bytes not read, a u16 value length (not trusted: values are read at fixed
// offsets inside the buffer), the value.
inline constexpr std::size_t answer_value_length = 2;
inline constexpr std::size_t answer_value = 4;
// Key information inside the answer.
inline constexpr std::size_t key_info_user_id = 4;
inline constexpr std::size_t key_info_verifier = 52;
inline constexpr std::size_t key_info_application_key = 68;
// The three wrapped keys stored under a key tag.
inline constexpr std::size_t wrapped_keys[3] = {7, 31, 55};
}  // namespace dvx::driver::data_by_tag_layout
