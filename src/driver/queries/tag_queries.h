// Tagged data from the security driver: the pre-boot user id, the key information (user id,
// logon verifier, application key), keys stored under a tag, and the policy record.
#pragma once
#include <cstdint>
#include <span>

#include "driver/transport/channel.h"
#include "platform/types.h"

namespace dvx::driver {

inline constexpr std::uint16_t tag_key_information = 0x71CE;
inline constexpr std::uint16_t tag_user_id = 0x80CE;
inline constexpr std::uint16_t tag_policy = 0x6CCE;
inline constexpr std::uint16_t tag_certificate_keys = 0x78CE;

inline constexpr std::size_t user_id_size = 16;
inline constexpr std::size_t key_information_item_size = 16;
inline constexpr std::size_t wrapped_key_size = 24;

// Sends QRVSEC_GET_DATA_BY_TAG with `response` (zeroed first) as the answer buffer. Values are
// read at fixed offsets of the buffer; the value length word of the answer is not relied on.
SendResult query_data_by_tag(platform::Handle handle, std::uint16_t tag, std::span<std::uint8_t> response,
                             bool record);

// The pre-boot user id, 16 characters and a terminator; zeroed on failure.
std::uint32_t get_user_id(std::span<char, user_id_size + 1> out);

// Each output (16 bytes) may be null; non-null outputs are zeroed first.
std::uint32_t dvx_get_logon_verifier(std::uint8_t* user_id, std::uint8_t* logon_verifier,
                                     std::uint8_t* application_key);

// Three 24-byte keys stored under `tag`, unwrapped with the application key. Non-null outputs
// are zeroed first; an output whose unwrapping failed stays zero. A driver status of the query
// fails the call with that status, the outputs zeroed.
std::uint32_t get_user_keys_by_tag(std::uint16_t tag, std::uint8_t* key1, std::uint8_t* key2, std::uint8_t* key3);
std::uint32_t get_certificate_user_keys(std::uint8_t* key1, std::uint8_t* key2, std::uint8_t* key3);

// Policy words 0 and 1; `out` is untouched on failure.
bool get_policy(std::span<std::uint32_t, 2> out);

}  // namespace dvx::driver
