// Cryptography done by the security driver on a registered handle: DES, extended DES (16-byte
// key), random numbers and the one-way function OWF128 built from extended DES.
//
// The wrappers report through last_windows_error, last_driver_status and the last-error text;
// they also return true on success. Output is written only when the request succeeded: the
// envelope's status and its sub function's status both 0. A failed sub function under an
// envelope status of 0 is a failure too; its status is then the one last_driver_status keeps.
#pragma once
#include <cstdint>
#include <span>

#include "platform/types.h"

namespace dvx::driver {

// Crypto sub functions of QRVSEC_CRYPTO_OPERATION.
inline constexpr std::uint32_t crypto_des_encrypt = 0x20010;
inline constexpr std::uint32_t crypto_des_decrypt = 0x20011;
inline constexpr std::uint32_t crypto_extended_des_encrypt = 0x20020;
inline constexpr std::uint32_t crypto_extended_des_decrypt = 0x20021;
inline constexpr std::uint32_t crypto_random = 0x50000;

inline constexpr std::size_t owf_size = 16;

using Bytes = std::span<const std::uint8_t>;
using MutableBytes = std::span<std::uint8_t>;
using Owf128Input = std::span<const std::uint8_t, owf_size>;
using Owf128Output = std::span<std::uint8_t, owf_size>;

// `output` must hold at least input.size() bytes (else the call fails with error 87).
bool des_encrypt(platform::Handle handle, std::uint32_t pid, Bytes input, Bytes key, Bytes iv, std::uint32_t mode,
                 MutableBytes output);
bool des_decrypt(platform::Handle handle, std::uint32_t pid, Bytes input, Bytes key, Bytes iv, std::uint32_t mode,
                 MutableBytes output);
bool extended_des_encrypt(platform::Handle handle, std::uint32_t pid, Bytes input, Bytes key, Bytes iv,
                          std::uint32_t mode, MutableBytes output);
bool extended_des_decrypt(platform::Handle handle, std::uint32_t pid, Bytes input, Bytes key, Bytes iv,
                          std::uint32_t mode, MutableBytes output);
bool generate_random(platform::Handle handle, std::uint32_t pid, MutableBytes output);
bool owf128(platform::Handle handle, std::uint32_t pid, Owf128Input input, Owf128Output output);

// Convenience forms: each opens a registered handle, runs one operation and closes it.
bool des_encrypt(Bytes input, Bytes key, Bytes iv, std::uint32_t mode, MutableBytes output);
bool des_decrypt(Bytes input, Bytes key, Bytes iv, std::uint32_t mode, MutableBytes output);
bool extended_des_encrypt(Bytes input, Bytes key, Bytes iv, std::uint32_t mode, MutableBytes output);
bool extended_des_decrypt(Bytes input, Bytes key, Bytes iv, std::uint32_t mode, MutableBytes output);
bool generate_random(MutableBytes output);
bool owf128(Owf128Input input, Owf128Output output);
// Zeroes the 16 bytes, then fills `length` of them (at most 16) with random bytes.
bool get_random(std::span<std::uint8_t, 16> out, std::uint32_t length);

}  // namespace dvx::driver
