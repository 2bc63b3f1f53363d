// The crypto wrappers the smart card layer uses: the driver's DES, extended DES and OWF128 with
// an output-length argument (set to the input length on success), and the MAC and MAC3
// (ISO/IEC 9797-1 algorithm 3) built from driver DES. They keep their own pair of last-status
// variables (token_crypto_status) and write "... Driver error code: 0x.." texts.
#pragma once
#include <cstdint>

#include "driver/crypto/crypto_services.h"

namespace dvx::driver {

inline constexpr std::size_t mac_size = 8;

bool token_des_encrypt(platform::Handle handle, std::uint32_t pid, Bytes input, Bytes key, Bytes iv,
                       std::uint32_t mode, MutableBytes output, std::uint32_t* output_length);
bool token_des_decrypt(platform::Handle handle, std::uint32_t pid, Bytes input, Bytes key, Bytes iv,
                       std::uint32_t mode, MutableBytes output, std::uint32_t* output_length);
bool token_extended_des_encrypt(platform::Handle handle, std::uint32_t pid, Bytes input, Bytes key, Bytes iv,
                                std::uint32_t mode, MutableBytes output, std::uint32_t* output_length);
bool token_extended_des_decrypt(platform::Handle handle, std::uint32_t pid, Bytes input, Bytes key, Bytes iv,
                                std::uint32_t mode, MutableBytes output, std::uint32_t* output_length);
bool token_owf128(platform::Handle handle, std::uint32_t pid, Owf128Input input, Owf128Output output,
                  std::uint32_t* output_length);

// The input in 8-byte blocks (a short last block is padded with zero bytes) chained through
// DES under `key` (8 bytes), starting from `iv` (8 bytes). `mac` holds at least 8 bytes.
bool compute_mac(platform::Handle handle, std::uint32_t pid, Bytes input, Bytes key, Bytes iv, MutableBytes mac,
                 std::uint32_t* mac_length);
// MAC under key1, then DES-decrypted under key2 and DES-encrypted under key3 (zero IVs).
bool compute_mac3(platform::Handle handle, std::uint32_t pid, Bytes input, Bytes key1, Bytes key2, Bytes key3,
                  Bytes iv, MutableBytes mac, std::uint32_t* mac_length);

// The Windows error and driver status of the most recent token-family request.
void token_crypto_status(std::uint32_t* windows_error, std::uint32_t* driver_status);

}  // namespace dvx::driver
