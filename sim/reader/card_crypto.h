// The card's own cryptography on the simulators' crypto seam (crypto/sim_primitives.h): single DES
// in CBC mode with a zero IV, the ISO/IEC 9797-1 MAC algorithm 3 (retail MAC) over whole blocks,
// and random bytes.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace dvx::sim::reader::crypto {

// Whole 8-byte blocks; false on any other length.
bool des_cbc(bool encrypt, std::span<const std::uint8_t> key8, std::span<const std::uint8_t> in,
             std::vector<std::uint8_t>* out);
// CBC-MAC under key bytes 0-7, then DES-decrypt under 8-15 and DES-encrypt under 16-23.
bool retail_mac(std::span<const std::uint8_t> key24, std::span<const std::uint8_t> data,
                std::array<std::uint8_t, 8>* mac);
void random_bytes(std::span<std::uint8_t> out);
void cleanse(void* data, std::size_t size);

}  // namespace dvx::sim::reader::crypto
