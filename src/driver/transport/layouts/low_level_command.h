// QRVSEC_LOW_LEVEL_COMMAND: the envelope of one sub function.
#pragma once
#include <cstddef>

#include "driver/transport/layouts/process_id.h"

namespace dvx::driver::low_level_layout {
inline constexpr std::size_t process_id = process_id_layout::process_id;
inline constexpr std::size_t sub_function = 12;
inline constexpr std::size_t sub_status = 16;
inline constexpr std::size_t input_length = 20;
inline constexpr std::size_t output_length = 24;  // capacity in, bytes produced out
inline constexpr std::size_t input_address = 28;
inline constexpr std::size_t output_address = 32;
}  // namespace dvx::driver::low_level_layout
