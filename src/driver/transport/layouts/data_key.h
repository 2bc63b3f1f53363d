// QRVSEC_AES_OPERATION / QRVSEC_DES_OPERATION: blocks through the driver's data key.
#pragma once
#include <cstddef>

namespace dvx::driver::data_key_layout {
inline constexpr std::size_t input = 8;
inline constexpr std::size_t output = 12;
inline constexpr std::size_t blocks = 16;
inline constexpr std::size_t operation = 20;
inline constexpr std::size_t key_number = 24;
inline constexpr std::size_t option = 28;
}  // namespace dvx::driver::data_key_layout
