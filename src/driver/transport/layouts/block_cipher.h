// The block-cipher commands (QRVSEC_BC_*, after the context field) and QRVSEC_CALCULATE_HASH.
#pragma once
#include <cstddef>

#include "driver/transport/layouts/crypto_context.h"

namespace dvx::driver::bc_layout {
inline constexpr std::size_t context = crypto_context_layout::context;
namespace set_key {
inline constexpr std::size_t algorithm = 12;
inline constexpr std::size_t selector = 16;
inline constexpr std::size_t key = 20;
inline constexpr std::size_t key_length = 24;
}  // namespace set_key
namespace cipher {
inline constexpr std::size_t direction = 12;
inline constexpr std::size_t input = 16;
inline constexpr std::size_t output = 20;
inline constexpr std::size_t length = 24;  // input bytes in, output bytes out
inline constexpr std::size_t iv = 28;
inline constexpr std::size_t iv_length = 32;
}  // namespace cipher
}  // namespace dvx::driver::bc_layout

namespace dvx::driver::hash_layout {
inline constexpr std::size_t hash_type = 8;
inline constexpr std::size_t input = 12;
inline constexpr std::size_t input_length = 16;
inline constexpr std::size_t output = 20;
inline constexpr std::size_t output_length = 24;
}  // namespace dvx::driver::hash_layout
