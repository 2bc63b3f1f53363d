// CBC-MAC and retail MAC over single DES.
#include "crypto/retail_mac.h"

#include <algorithm>

#include "crypto/des.h"
#include "util/bytes.h"
#include "util/wipe.h"

namespace dvx::crypto {
namespace {

bool is_key(std::span<const std::uint8_t> key) noexcept { return key.size() == des_key_size; }

// The CBC-MAC chain under `schedule`, starting from `value` (two big-endian words).
void chain(const des_key_schedule& schedule, std::span<const std::uint8_t> data, std::uint32_t (&value)[2]) noexcept {
    std::uint8_t block[des_block_size];
    for (std::size_t pos = 0; pos < data.size(); pos += des_block_size) {
        // Each pass takes up to 8 bytes. For 13 bytes of data, the first pass takes 8 and the
        // second takes 5, with 3 zero bytes after them. Empty data skips the loop, so value keeps
        // its starting words.
        const std::size_t n = std::min(des_block_size, data.size() - pos);
        std::fill(std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(pos), n, block), block + des_block_size, 0);
        value[0] ^= util::load_be32(block);
        value[1] ^= util::load_be32(block + 4);
        schedule.encrypt_words(value[0], value[1]);
    }
    // The block held a plain copy of the data, so it is zeroed before returning.
    util::secure_wipe(block, sizeof block);
}

void store(const std::uint32_t (&value)[2], std::span<std::uint8_t, des_mac_size> mac) noexcept {
    util::store_be32(mac.data(), value[0]);
    util::store_be32(mac.data() + 4, value[1]);
}

}  // namespace

crypto_status des_mac(std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv,
                      std::span<const std::uint8_t> data, std::span<std::uint8_t, des_mac_size> mac) noexcept {
    // Only a key of exactly des_key_size bytes is accepted. Any other length returns before any
    // key schedule is made.
    if (!is_key(key)) return crypto_status::bad_key_length;
    if (iv.size() != des_block_size) return crypto_status::bad_iv_length;
    const des_key_schedule schedule(key.first<des_key_size>());
    // The IV length was checked above, so both 4-byte big-endian reads stay inside it.
    std::uint32_t value[2] = {util::load_be32(iv.data()), util::load_be32(iv.data() + 4)};
    chain(schedule, data, value);
    store(value, mac);
    util::secure_wipe(value, sizeof value);
    return crypto_status::ok;
}

crypto_status des_mac3(std::span<const std::uint8_t> k1, std::span<const std::uint8_t> k2,
                       std::span<const std::uint8_t> k3, std::span<const std::uint8_t> iv,
                       std::span<const std::uint8_t> data, std::span<std::uint8_t, des_mac_size> mac) noexcept {
    if (!is_key(k1) || !is_key(k2) || !is_key(k3)) return crypto_status::bad_key_length;
    if (iv.size() != des_block_size) return crypto_status::bad_iv_length;
    // Each key schedule below lives in its own scope, so only one exists at a time.
    std::uint32_t value[2] = {util::load_be32(iv.data()), util::load_be32(iv.data() + 4)};
    {
        const des_key_schedule schedule(k1.first<des_key_size>());
        chain(schedule, data, value);
    }
    {
        const des_key_schedule schedule(k2.first<des_key_size>());
        // Only the final chain value goes through K2 and K3. With k1, k2 and k3 equal, the K2
        // decryption undoes the last K1 encryption and K3 redoes it. The result then equals
        // des_mac.
        schedule.decrypt_words(value[0], value[1]);
    }
    {
        const des_key_schedule schedule(k3.first<des_key_size>());
        schedule.encrypt_words(value[0], value[1]);
    }
    store(value, mac);
    // The MAC keeps its copy of the value, and the local words are zeroed.
    util::secure_wipe(value, sizeof value);
    return crypto_status::ok;
}

}  // namespace dvx::crypto
