// The extended DES: a DES variant with a 16-byte key. Each key half gets the standard DES key
// schedule; round r uses subkey r of the schedule of key bytes 8..15 when r is even and subkey r
// of the schedule of key bytes 0..7 when r is odd. Decryption runs the rounds backwards with the
// same subkey in each round. With equal halves it is plain DES.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "crypto/crypto_status.h"
#include "crypto/des.h"

namespace dvx::crypto {

inline constexpr std::size_t extended_des_key_size = 16;

// Bits of the mode selector.
inline constexpr std::uint32_t xdes_chaining_mask = 0xF0;  // chaining: only CBC (0x10) exists
inline constexpr std::uint32_t xdes_cbc = 0x10;
inline constexpr std::uint32_t xdes_long_key = 0x04;  // 16-byte key; clear: first 8 bytes, plain DES
inline constexpr std::uint32_t xdes_decrypt = 0x01;   // clear: encrypt

// The selectors in use.
inline constexpr std::uint32_t xdes_cbc_encrypt = xdes_cbc | xdes_long_key;                 // 0x14
inline constexpr std::uint32_t xdes_cbc_decrypt = xdes_cbc | xdes_long_key | xdes_decrypt;  // 0x15

// Fills `schedule` with the interleaved subkeys of a 16-byte key.
void set_extended_key(des_key_schedule& schedule, std::span<const std::uint8_t, extended_des_key_size> key) noexcept;

// Runs `blocks` 8-byte blocks of `in` through the extended DES in the chaining and direction of
// `mode` and writes them to `out`. `iv` is one 8-byte block; `key` is 16 bytes, or with bit 0x04
// of the mode clear, 8 or 16 bytes of which the first 8 are used. `in` and `out` must each hold
// at least `blocks` blocks and may be the same buffer. Nothing is written unless the result is ok.
crypto_status extended_des(std::uint32_t mode, std::size_t blocks, std::span<const std::uint8_t> in,
                           std::span<std::uint8_t> out, std::span<const std::uint8_t> iv,
                           std::span<const std::uint8_t> key) noexcept;

}  // namespace dvx::crypto
