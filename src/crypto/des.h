// DES (FIPS 46-3): key schedule, one-block encryption and decryption, and the ECB and CBC modes
// of FIPS 81 over whole 8-byte blocks.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "crypto/crypto_status.h"

namespace dvx::crypto {

inline constexpr std::size_t des_block_size = 8;
inline constexpr std::size_t des_key_size = 8;
inline constexpr int des_rounds = 16;

enum class direction { encrypt, decrypt };

using des_block = std::span<const std::uint8_t, des_block_size>;
using des_block_out = std::span<std::uint8_t, des_block_size>;

// The 16 round subkeys of one key, held in the form the block function consumes. The schedule
// is secret: it cannot be copied and is zero-filled when it goes out of scope.
class des_key_schedule {
public:
    des_key_schedule() noexcept = default;
    explicit des_key_schedule(std::span<const std::uint8_t, des_key_size> key) noexcept { set_key(key); }
    ~des_key_schedule();
    des_key_schedule(const des_key_schedule&) = delete;
    des_key_schedule& operator=(const des_key_schedule&) = delete;

    // Standard key schedule; the parity bits of the key are ignored.
    void set_key(std::span<const std::uint8_t, des_key_size> key) noexcept;

    // Makes round `round` (0..15) use the subkey that `other` uses in that round. Lets a cipher
    // built on DES interleave the subkeys of two keys.
    void take_round(const des_key_schedule& other, int round) noexcept;

    void encrypt_block(des_block in, des_block_out out) const noexcept;
    void decrypt_block(des_block in, des_block_out out) const noexcept;

    // The same on a block held as two big-endian words (bytes 0-3 and 4-7), for mode loops
    // that keep the chaining value in registers.
    void encrypt_words(std::uint32_t& left, std::uint32_t& right) const noexcept;
    void decrypt_words(std::uint32_t& left, std::uint32_t& right) const noexcept;

private:
    // Two words per round: the subkey's 6-bit groups 1,3,5,7 and 2,4,6,8, one group per byte.
    std::array<std::uint32_t, 2 * static_cast<std::size_t>(des_rounds)> words_{};
};

// ECB and CBC over `in` (a whole number of blocks) into `out` (at least as long). `in` and `out`
// may be the same buffer; any other overlap is refused. The schedule forms serve callers that
// reuse one key; the key forms take an 8-byte key.
crypto_status ecb(const des_key_schedule& schedule, direction dir, std::span<const std::uint8_t> in,
                  std::span<std::uint8_t> out) noexcept;
crypto_status cbc(const des_key_schedule& schedule, direction dir, std::span<const std::uint8_t> iv,
                  std::span<const std::uint8_t> in, std::span<std::uint8_t> out) noexcept;
crypto_status des_ecb(direction dir, std::span<const std::uint8_t> key, std::span<const std::uint8_t> in,
                      std::span<std::uint8_t> out) noexcept;
crypto_status des_cbc(direction dir, std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv,
                      std::span<const std::uint8_t> in, std::span<std::uint8_t> out) noexcept;

}  // namespace dvx::crypto
