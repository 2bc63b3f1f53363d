// QRVSEC_CRYPTO_OPERATION: the same envelope as the low-level command, then key, IV, mode and
// the data. The random sub function puts its count and output where the key fields are.
#pragma once
#include <cstddef>

#include "driver/transport/layouts/low_level_command.h"

namespace dvx::driver::crypto_operation_layout {
inline constexpr std::size_t process_id = low_level_layout::process_id;
inline constexpr std::size_t sub_function = low_level_layout::sub_function;
inline constexpr std::size_t sub_status = low_level_layout::sub_status;
inline constexpr std::size_t key_length = 28;
inline constexpr std::size_t key = 32;
inline constexpr std::size_t iv_length = 36;
inline constexpr std::size_t iv = 40;
inline constexpr std::size_t mode = 44;
inline constexpr std::size_t input_length = 48;
inline constexpr std::size_t input = 52;
inline constexpr std::size_t output_length = 56;
inline constexpr std::size_t output = 60;
inline constexpr std::size_t random_length = key_length;
inline constexpr std::size_t random_output = key;
}  // namespace dvx::driver::crypto_operation_layout
