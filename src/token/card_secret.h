// The card's access keys for one application area, fetched wrapped from the security driver and
// unwrapped through its cryptographic services, for the duration of one card session.
#pragma once
#include <cstdint>
#include <span>

#include "platform/types.h"
#include "util/wipe.h"

namespace dvx::token {

inline constexpr std::size_t card_key_size = 24;
inline constexpr std::uint16_t tag_sso_area_keys = 0x73CE;
inline constexpr std::uint16_t tag_certificate_area_keys = 0x78CE;

// Key 1 is fetched but used by no operation; key 2 makes the external authentication MAC (its
// three 8-byte parts); the first 8 bytes of key 3 send a new session key. Wiped on destruction.
struct CardKeys {
    util::SecretArray<std::uint8_t, card_key_size> key1, key2, key3;
};

// The key tag of an area by its dedicated-file name suffix: 0x73CE for CE 00 07, 0x78CE for
// CE 00 10, else 0.
std::uint16_t area_key_tag(std::span<const std::uint8_t> suffix);

// Success leaves the card status at (0, 0, 90 00); a failure records the driver's outcome and
// puts "Get secret failed." in front of the error text.
bool get_card_secret(platform::Handle driver, std::uint32_t pid, std::span<const std::uint8_t> suffix,
                     CardKeys& keys);

}  // namespace dvx::token
