// Encryption with the driver's own data key: AES or DES, whichever the driver reports.
#pragma once
#include <cstdint>

#include "driver/crypto/crypto_services.h"

namespace dvx::driver {

enum class DataKeyCipher { none, aes, des };

struct SupportedAlgorithm {
    DataKeyCipher cipher = DataKeyCipher::none;
    std::uint32_t variant = 0;  // the algorithm variant code of the operation word
};

// Derives the cipher and its variant code from the driver's bit set of supported algorithms.
SupportedAlgorithm algorithm_from_bits(std::uint32_t bits);

// Low-level sub function 8 on `handle`; false when the query failed.
bool get_supported_algorithm(platform::Handle handle, SupportedAlgorithm* out);

inline constexpr std::uint32_t data_key_number = 39;

// `blocks` 8-byte blocks of `input` into `output` (each at least blocks × 8 bytes). The caller
// holds a security pid for the duration. `status` receives the driver's status.
bool encrypt_with_data_key(platform::Handle handle, std::uint32_t pid, Bytes input, MutableBytes output,
                           std::uint32_t blocks, std::uint32_t option, std::uint32_t key_number,
                           std::uint32_t* status);
bool decrypt_with_data_key(platform::Handle handle, std::uint32_t pid, Bytes input, MutableBytes output,
                           std::uint32_t blocks, std::uint32_t option, std::uint32_t key_number,
                           std::uint32_t* status);

}  // namespace dvx::driver
