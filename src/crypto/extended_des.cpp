// Extended DES: DES rounds over the interleaved subkeys of two key halves, in CBC.
#include "crypto/extended_des.h"

namespace dvx::crypto {
namespace {

// Accepts a selector only if it uses no undefined bits and its chaining field is CBC. So 0x10,
// 0x11, 0x14 and 0x15 pass, while 0x24 (chaining 0x20) and 0x02 (undefined bit) are refused.
bool known_mode(std::uint32_t mode) noexcept {
    const std::uint32_t defined_bits = xdes_chaining_mask | xdes_long_key | xdes_decrypt;
    return (mode & ~defined_bits) == 0 && (mode & xdes_chaining_mask) == xdes_cbc;
}

}  // namespace

void set_extended_key(des_key_schedule& schedule, std::span<const std::uint8_t, extended_des_key_size> key) noexcept {
    // The schedule of key bytes 0..7 is needed only until its odd rounds are copied; it is wiped
    // when the function returns.
    const des_key_schedule odd_rounds(key.first<des_key_size>());
    schedule.set_key(key.last<des_key_size>());  // even rounds: key bytes 8..15
    // Overwrites the eight odd rounds 1, 3, …, 15; the even rounds keep the subkeys of bytes
    // 8..15.
    for (int round = 1; round < des_rounds; round += 2) schedule.take_round(odd_rounds, round);
}

crypto_status extended_des(std::uint32_t mode, std::size_t blocks, std::span<const std::uint8_t> in,
                           std::span<std::uint8_t> out, std::span<const std::uint8_t> iv,
                           std::span<const std::uint8_t> key) noexcept {
    if (!known_mode(mode)) return crypto_status::unknown_mode;
    const bool long_key = (mode & xdes_long_key) != 0;
    // A long key must be exactly 16 bytes. Otherwise 8 or 16 bytes are accepted and only the first
    // 8 are used.
    if (long_key ? key.size() != extended_des_key_size
                 : key.size() != des_key_size && key.size() != extended_des_key_size)
        return crypto_status::bad_key_length;
    if (iv.size() != des_block_size) return crypto_status::bad_iv_length;
    // Comparing against the size divided by 8 avoids overflowing blocks * 8. For example, 20 bytes
    // hold 2 blocks, so blocks = 3 is refused; input beyond the requested blocks is ignored.
    if (blocks > in.size() / des_block_size) return crypto_status::bad_data_length;
    if (blocks > out.size() / des_block_size) return crypto_status::output_too_small;

    des_key_schedule schedule;
    if (long_key)
        set_extended_key(schedule, key.first<extended_des_key_size>());
    else
        schedule.set_key(key.first<des_key_size>());
    const std::size_t length = blocks * des_block_size;
    const direction dir = (mode & xdes_decrypt) ? direction::decrypt : direction::encrypt;
    // cbc checks again on the trimmed spans, so partially overlapping buffers are still refused
    // there before anything is written.
    return cbc(schedule, dir, iv, in.first(length), out.first(length));
}

}  // namespace dvx::crypto
