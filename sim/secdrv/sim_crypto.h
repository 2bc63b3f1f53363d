// The driver's own cryptography, on the simulators' crypto seam (crypto/sim_primitives.h): DES and
// the extended DES (two-key triple DES EDE, K1 = key bytes 0-7, K2 = key bytes 8-15) in ECB or CBC
// without padding, AES, random, SHA-256, HMAC-SHA-256, and the one-way function OWF128 built from
// the extended DES.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "secdrv/secdrv_config.h"

namespace dvx::sim::secdrv::crypto {

using bytes_in = std::span<const std::uint8_t>;
using bytes_out = std::span<std::uint8_t>;

// Whole 8-byte (DES) or 16-byte (AES) blocks; `out` at least as long as `in`; `iv` one block
// when cbc. False on a size the cipher cannot take.
bool des(bool encrypt, bool cbc, bytes_in key8, bytes_in iv, bytes_in in, bytes_out out);
bool extended_des(bool encrypt, bool cbc, bytes_in key16, bytes_in iv, bytes_in in, bytes_out out);
bool aes(bool encrypt, bool cbc, bytes_in key, bytes_in iv, bytes_in in, bytes_out out);  // 16/24/32-byte key

bool random_bytes(bytes_out out);
std::array<std::uint8_t, 32> sha256(bytes_in data);
std::array<std::uint8_t, 32> hmac_sha256(bytes_in key, bytes_in data);

// OWF128 of a 16-byte input under the four OWF keys.
Key16 owf128(const std::array<Key16, 4>& keys, const std::array<std::uint8_t, 16>& in);

// L = OWF128(OWF128(P[0..15]) XOR U): P is the password repeated end to end until it is at least
// 16 bytes long (cut to 63 bytes), U the user id zero-padded to 16 bytes. An empty password has
// no verifier (all zero).
Key16 logon_verifier(const std::array<Key16, 4>& keys, const std::string& user_id, const std::string& password);

bool des_key_parity_ok(bytes_in key);
void cleanse(void* data, std::size_t size);

}  // namespace dvx::sim::secdrv::crypto
