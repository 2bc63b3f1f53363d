// ECB and CBC (FIPS 81) over whole 8-byte DES blocks.
#include "crypto/des.h"
#include "crypto/span_checks.h"
#include "util/bytes.h"

namespace dvx::crypto {
namespace {

// Runs the checks shared by ecb and cbc in a fixed order, so the first failing rule decides the
// status. For example, 12 bytes in and 8 bytes out gives bad_data_length, not output_too_small.
// Only the first in.size() bytes of out are compared with in, since those are the only bytes the
// loop writes.
crypto_status check_buffers(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) noexcept {
    if (in.size() % des_block_size != 0) return crypto_status::bad_data_length;
    if (out.size() < in.size()) return crypto_status::output_too_small;
    if (detail::partial_overlap(in, out.first(in.size()))) return crypto_status::overlapping_buffers;
    return crypto_status::ok;
}

}  // namespace

const char* to_string(crypto_status status) noexcept {
    switch (status) {
    case crypto_status::ok: return "ok";
    case crypto_status::unknown_mode: return "unknown mode selector";
    case crypto_status::bad_key_length: return "key length not accepted";
    case crypto_status::bad_iv_length: return "initial vector is not 8 bytes";
    case crypto_status::bad_data_length: return "input is not a whole number of blocks";
    case crypto_status::output_too_small: return "output buffer too small";
    case crypto_status::overlapping_buffers: return "input and output overlap";
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer.
    return "unknown status";
}

crypto_status ecb(const des_key_schedule& schedule, direction dir, std::span<const std::uint8_t> in,
                  std::span<std::uint8_t> out) noexcept {
    // All checks come before the loop, so a refused call leaves out untouched. Empty input passes
    // them, runs zero blocks and answers ok.
    if (const auto st = check_buffers(in, out); st != crypto_status::ok) return st;
    for (std::size_t pos = 0; pos < in.size(); pos += des_block_size) {
        // Both words of the block are loaded before out is written, which is why in and out may be
        // the same buffer.
        std::uint32_t l = util::load_be32(&in[pos]), r = util::load_be32(&in[pos + 4]);
        if (dir == direction::encrypt)
            schedule.encrypt_words(l, r);
        else
            schedule.decrypt_words(l, r);
        util::store_be32(&out[pos], l);
        util::store_be32(&out[pos + 4], r);
    }
    return crypto_status::ok;
}

crypto_status cbc(const des_key_schedule& schedule, direction dir, std::span<const std::uint8_t> iv,
                  std::span<const std::uint8_t> in, std::span<std::uint8_t> out) noexcept {
    // The initial vector is checked first, so a wrong vector reports bad_iv_length even when the
    // data is also wrong.
    if (iv.size() != des_block_size) return crypto_status::bad_iv_length;
    if (const auto st = check_buffers(in, out); st != crypto_status::ok) return st;
    // The chain holds the previous ciphertext block as two words; before the first block it is the
    // initial vector.
    std::uint32_t chain_l = util::load_be32(iv.data()), chain_r = util::load_be32(iv.data() + 4);
    for (std::size_t pos = 0; pos < in.size(); pos += des_block_size) {
        std::uint32_t l = util::load_be32(&in[pos]), r = util::load_be32(&in[pos + 4]);
        if (dir == direction::encrypt) {
            l ^= chain_l;
            r ^= chain_r;
            schedule.encrypt_words(l, r);
            // Encryption: the block just produced is the ciphertext that the next block is XORed
            // with.
            chain_l = l;
            chain_r = r;
        } else {
            // Read the ciphertext before the output (possibly the same buffer) is written.
            const std::uint32_t c_l = l, c_r = r;
            schedule.decrypt_words(l, r);
            l ^= chain_l;
            r ^= chain_r;
            // Decryption chains on the ciphertext saved before decrypting, because l and r now
            // hold plaintext.
            chain_l = c_l;
            chain_r = c_r;
        }
        util::store_be32(&out[pos], l);
        util::store_be32(&out[pos + 4], r);
    }
    return crypto_status::ok;
}

crypto_status des_ecb(direction dir, std::span<const std::uint8_t> key, std::span<const std::uint8_t> in,
                      std::span<std::uint8_t> out) noexcept {
    if (key.size() != des_key_size) return crypto_status::bad_key_length;
    // The size check above makes first<des_key_size>() valid; the schedule is wiped by its
    // destructor when the call returns.
    const des_key_schedule schedule(key.first<des_key_size>());
    return ecb(schedule, dir, in, out);
}

crypto_status des_cbc(direction dir, std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv,
                      std::span<const std::uint8_t> in, std::span<std::uint8_t> out) noexcept {
    if (key.size() != des_key_size) return crypto_status::bad_key_length;
    const des_key_schedule schedule(key.first<des_key_size>());
    return cbc(schedule, dir, iv, in, out);
}

}  // namespace dvx::crypto
