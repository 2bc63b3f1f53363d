// The driver's elliptic-curve services on P-256 (prime256v1), on the simulators' crypto seam.
// Private keys are 32-byte big-endian scalars, public keys 65-byte uncompressed points (04 X Y).
// ECDSA signs the given hash bytes; El Gamal is the hybrid form: ephemeral point R, SHA-256
// keystream from the shared x coordinate, HMAC-SHA-256 tag. Every function answers the seam's
// status, so a command the platform's cryptography cannot do can say so.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "crypto/sim_primitives.h"

namespace dvx::sim::secdrv::ec {

using Status = ::dvx::sim::crypto::Status;

inline constexpr std::size_t private_size = 32;
inline constexpr std::size_t public_size = 65;
inline constexpr std::size_t scalar_size = 32;  // r and s of a signature
inline constexpr std::size_t el_gamal_overhead = public_size + 32;

using bytes_in = std::span<const std::uint8_t>;

Status check_public(bytes_in pub);
Status public_from_private(bytes_in priv, std::vector<std::uint8_t>* pub);
Status generate(std::vector<std::uint8_t>* priv, std::vector<std::uint8_t>* pub);

// `pub` is the private key's own public point.
Status sign(bytes_in priv, bytes_in pub, bytes_in hash, std::array<std::uint8_t, 32>* r, std::array<std::uint8_t, 32>* s);
Status verify(bytes_in pub, bytes_in hash, bytes_in r, bytes_in s);

// out: input size + el_gamal_overhead bytes. Decryption answers invalid on a bad point or tag.
Status el_gamal_encrypt(bytes_in pub, bytes_in in, std::vector<std::uint8_t>* out);
Status el_gamal_decrypt(bytes_in priv, bytes_in pub, bytes_in in, std::vector<std::uint8_t>* out);

}  // namespace dvx::sim::secdrv::ec
