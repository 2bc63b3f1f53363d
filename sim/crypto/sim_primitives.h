// The simulators' own cryptography, one seam with two backends chosen at link time: OpenSSL's
// libcrypto on the host (openssl_backend.cpp, openssl_p256.cpp) and Windows CNG in the win32
// build (cng_backend.cpp). The product never links this: it keeps its own DES, MAC and SHA-1, and
// the simulators stay an independent check of them.
//
// Every primitive answers a Status and writes its output only when it answers ok. A backend that
// cannot do a primitive on the platform it runs on answers not_supported.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace dvx::sim::crypto {

enum class Status {
    ok,
    invalid,        // input refused: wrong size, key or point out of range, signature that does not verify
    failed,         // the library failed
    not_supported,  // the backend cannot do this primitive here
};
const char* status_name(Status s);

using bytes_in = std::span<const std::uint8_t>;
using bytes_out = std::span<std::uint8_t>;
using Digest32 = std::array<std::uint8_t, 32>;

// Block ciphers without padding. Keys: des 8 bytes; des_ede2 16 (E K1, D K2, E K1); des_ede3 24;
// aes 16, 24 or 32. `in` is a non-empty run of whole blocks (8 bytes for the DES family, 16 for
// AES), `out` at least as long; `iv` is one block in cbc mode and is not read in ecb mode.
enum class Cipher { des, des_ede2, des_ede3, aes };
enum class Mode { ecb, cbc };
Status block_cipher(Cipher cipher, Mode mode, bool encrypt, bytes_in key, bytes_in iv, bytes_in in, bytes_out out);
std::size_t block_size(Cipher cipher);

Status sha256(bytes_in data, Digest32* digest);
Status hmac_sha256(bytes_in key, bytes_in data, Digest32* mac);
Status random_bytes(bytes_out out);

// Zero-fills memory that held a secret; the compiler may not drop it.
void cleanse(void* data, std::size_t size);
// Compares without leaking where the first difference is (tags, MACs).
bool equal_in_constant_time(bytes_in a, bytes_in b);

// P-256 (prime256v1). A private key is a 32-byte big-endian scalar d with 0 < d < n, a public key
// the 65-byte uncompressed point 04 X Y. Functions that use a private key also take its public
// point (CNG keys are imported as the pair).
namespace p256 {

inline constexpr std::size_t private_size = 32;
inline constexpr std::size_t public_size = 65;
inline constexpr std::size_t scalar_size = 32;
using Private = std::array<std::uint8_t, private_size>;
using Public = std::array<std::uint8_t, public_size>;
using Scalar = std::array<std::uint8_t, scalar_size>;

Status check_private(bytes_in d);  // ok when 0 < d < n
Status check_public(bytes_in q);   // ok when 04 X Y is a point of the curve
Status public_from_private(bytes_in d, Public* q);
Status generate(Private* d, Public* q);

// ECDSA over the given hash bytes: the number is the hash's leftmost 256 bits (all of a shorter
// hash). verify answers invalid for a signature that does not match.
Status sign(bytes_in d, bytes_in q, bytes_in hash, Scalar* r, Scalar* s);
Status verify(bytes_in q, bytes_in hash, bytes_in r, bytes_in s);

// ECDH: the x coordinate of d·peer.
Status shared_x(bytes_in d, bytes_in q, bytes_in peer, Scalar* x);

}  // namespace p256

}  // namespace dvx::sim::crypto
