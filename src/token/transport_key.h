// The transport key of the password area: the 8-byte DES key under which a new session key for
// the password record travels to the card. It must equal the key the cards' password area was
// personalised with, so it is a setting (binary value TransportKey under
// HKLM\Software\Brenhold\Dorvanix) with the suite's default.
#pragma once
#include <array>
#include <cstdint>

namespace dvx::token {

using TransportKey = std::array<std::uint8_t, 8>;

inline constexpr const char* transport_key_value_name = "TransportKey";
inline constexpr TransportKey default_transport_key = {0x3C, 0x91, 0x5A, 0xE7, 0x08, 0xB4, 0x6D, 0x21};

// The registry value when it is present and 8 bytes of binary data, else the default.
TransportKey transport_key();

}  // namespace dvx::token
