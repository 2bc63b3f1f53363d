// The elliptic-curve commands (QRVSEC_EC_*), each after the context field.
#pragma once
#include <cstddef>

#include "driver/transport/layouts/crypto_context.h"

namespace dvx::driver::ec_layout {
// Every command below sends the context created earlier at byte 8, and its own fields start at 12
// just after it.
inline constexpr std::size_t context = crypto_context_layout::context;
namespace set_key {
inline constexpr std::size_t selector = 12;
inline constexpr std::size_t key = 16;
inline constexpr std::size_t key_length = 20;
}  // namespace set_key
namespace dsa_verify {
// Five u32 values fill bytes 12 to 31.
inline constexpr std::size_t values = 12;  // five u32 values
}  // namespace dsa_verify
namespace dsa_generate {
inline constexpr std::size_t hash = 12;
inline constexpr std::size_t hash_length = 16;
// Two signature buffers share the single length field at 28.
inline constexpr std::size_t signature1 = 20;
inline constexpr std::size_t signature2 = 24;
inline constexpr std::size_t length = 28;
}  // namespace dsa_generate
namespace el_gamal {
inline constexpr std::size_t input = 12;
inline constexpr std::size_t input_length = 16;
inline constexpr std::size_t output = 20;
inline constexpr std::size_t output_length = 24;
}  // namespace el_gamal
namespace key_pair {
inline constexpr std::size_t curve = 12;
// Buffer b sits before buffer a in the block, each followed by its length.
inline constexpr std::size_t buffer_b = 16;
inline constexpr std::size_t buffer_b_length = 20;
inline constexpr std::size_t buffer_a = 24;
inline constexpr std::size_t buffer_a_length = 28;
}  // namespace key_pair
namespace hash_of_key {
// The key is chosen by kind and number; the output and its length follow at 20 and 24.
inline constexpr std::size_t key_kind = 12;
inline constexpr std::size_t key_number = 16;
inline constexpr std::size_t output = 20;
inline constexpr std::size_t output_length = 24;
}  // namespace hash_of_key
namespace query_public_key {
// Output address and its length come right after the context.
inline constexpr std::size_t output = 12;
inline constexpr std::size_t output_length = 16;
}  // namespace query_public_key
}  // namespace dvx::driver::ec_layout
