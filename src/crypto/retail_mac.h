// DES-based message authentication codes as the token layer uses them.
//
// des_mac: CBC-MAC with single DES. The running value starts as the initial vector; the data is
// taken in (length + 7) / 8 blocks of 8 bytes, the missing bytes of a final partial block being
// zero; each block is XORed into the running value, which is then DES-encrypted. Data of length
// 0 gives the initial vector itself. This is the computation the security driver performs block
// by block, so the software and driver paths agree.
//
// des_mac3: ISO/IEC 9797-1 MAC algorithm 3 ("retail MAC") built on des_mac: the CBC-MAC under K1
// is DES-decrypted under K2 and DES-encrypted under K3. With the zero initial vector and data
// whose length is a non-zero multiple of 8 it is the standard's algorithm 3 with padding method 1.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "crypto/crypto_status.h"

namespace dvx::crypto {

inline constexpr std::size_t des_mac_size = 8;

crypto_status des_mac(std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv,
                      std::span<const std::uint8_t> data, std::span<std::uint8_t, des_mac_size> mac) noexcept;

crypto_status des_mac3(std::span<const std::uint8_t> k1, std::span<const std::uint8_t> k2,
                       std::span<const std::uint8_t> k3, std::span<const std::uint8_t> iv,
                       std::span<const std::uint8_t> data, std::span<std::uint8_t, des_mac_size> mac) noexcept;

}  // namespace dvx::crypto
