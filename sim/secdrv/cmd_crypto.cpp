// The crypto operation envelope (DES, extended DES, random) and DES / AES with a data key that
// the driver holds under a key number.
#include <algorithm>
#include <vector>

#include "secdrv/sim_crypto.h"
#include "secdrv/sim_state.h"

namespace dvx::sim::secdrv {

namespace {

// Key, IV, input and output are read as offset/length pairs from the block. Mode 1 is passed as
// the chaining flag and needs an 8-byte IV. Example: `in_len` 24 and `out_len` 32 pass, and 24
// bytes are written.
std::uint32_t des_family(Call& c, std::uint32_t sub) {
    const bool extended = sub == crypto_xdes_encrypt || sub == crypto_xdes_decrypt;
    const bool encrypt = sub == crypto_des_encrypt || sub == crypto_xdes_encrypt;
    const Block& b = c.blk;
    const std::uint32_t key_len = b.u32(28), iv_len = b.u32(36), mode = b.u32(44);
    const std::uint32_t in_len = b.u32(48), out_len = b.u32(56);
    if (key_len != (extended ? 16u : 8u) || mode > 1 || (mode == 1 && iv_len != 8) || (iv_len != 0 && iv_len != 8))
        return status::invalid_parameter;
    if (in_len == 0 || in_len % 8 != 0 || out_len < in_len) return status::invalid_parameter;
    std::span<const std::uint8_t> key, iv, in;
    std::span<std::uint8_t> out;
    if (!c.input(b.u32(32), key_len, &key) || !c.input(b.u32(40), iv_len, &iv) || !c.input(b.u32(52), in_len, &in) ||
        !c.output(b.u32(60), out_len, &out))
        return status::invalid_parameter;
    // Parity is checked only when the configuration asks for it.
    if (c.cfg().check_des_key_parity && !crypto::des_key_parity_ok(key)) return status::key_parity;
    static constexpr std::uint8_t zero_iv[8] = {};
    // An absent IV is replaced by eight zero bytes.
    if (iv.empty()) iv = std::span<const std::uint8_t>(zero_iv, 8);
    std::vector<std::uint8_t> result(in_len);
    const bool ok = extended ? crypto::extended_des(encrypt, mode == 1, key, iv, in, result)
                             : crypto::des(encrypt, mode == 1, key, iv, in, result);
    // The result is built in a scratch buffer. The caller's output changes only on success, and
    // the buffer is wiped either way.
    if (ok) std::copy(result.begin(), result.end(), out.begin());
    crypto::cleanse(result.data(), result.size());
    return ok ? status::ok : status::self_test_error;
}

std::uint32_t random(Call& c) {
    std::span<std::uint8_t> out;
    if (!c.output(c.blk.u32(32), c.blk.u32(28), &out)) return status::invalid_parameter;
    return crypto::random_bytes(out) ? status::ok : status::self_test_error;
}

std::uint32_t crypto_operation(Call& c) {
    std::uint32_t s = status::access_denied;
    // Nothing runs unless the process id at offset 8 is registered on this handle. An unknown id
    // gives `access_denied`.
    if (c.h.pids.count(c.blk.u32(8))) {
        switch (const std::uint32_t sub = c.blk.u32(12)) {
        case crypto_des_encrypt:
        case crypto_des_decrypt:
        case crypto_xdes_encrypt:
        case crypto_xdes_decrypt: s = des_family(c, sub); break;
        case crypto_random: s = random(c); break;
        default: s = status::invalid_function; break;
        }
    }
    // The sub-status at offset 16 is always written on failure. On success it is written unless
    // the configuration keeps it untouched.
    if (s != status::ok || !c.cfg().crypto_sub_status_untouched) c.blk.put_u32(16, s);
    return s;
}

// Whether the supported-algorithms word announces this variant code.
bool variant_supported(std::uint32_t algorithms, bool aes, std::uint32_t variant) {
    // AES variant 0 needs bit 0x100 and variant 4 needs bit 0x40. Each DES code has its own bit,
    // so variant 16 needs 0x08. Any other code is unsupported.
    if (aes) return (variant == 0 && (algorithms & 0x100)) || (variant == 4 && (algorithms & 0x40));
    static constexpr std::pair<std::uint32_t, std::uint32_t> des_codes[] = {
        {24, 0x20}, {20, 0x10}, {16, 0x08}, {8, 0x04}, {4, 0x02}, {0, 0x01}};
    for (auto [code, bit] : des_codes)
        if (code == variant) return (algorithms & bit) != 0;
    return false;
}

std::uint32_t data_key_operation(Call& c, bool aes) {
    if (!c.has_pid()) return status::access_denied;
    const Block& b = c.blk;
    const std::uint32_t op = b.u32(20), blocks = b.u32(16);
    // Bit 0 of `op` selects decryption and bit 1 CBC. The remaining bits are the variant code, so
    // `op` 0x13 is a CBC decryption with variant 16.
    const bool decrypt = op & 1, cbc = op & 2;
    // The word at offset 28 must be non-zero exactly when CBC is asked for.
    if (cbc != (b.u32(28) != 0)) return status::invalid_parameter;
    if (!variant_supported(c.cfg().supported_algorithms, aes, op & ~3u)) return status::invalid_function;
    auto key_it = c.cfg().data_keys.find(b.u32(24));
    const std::size_t key_size = aes ? 16 : 8;
    // The key held under the number at offset 24 must have at least the cipher's key size. Only
    // its first 16 (AES) or 8 (DES) bytes are used.
    if (key_it == c.cfg().data_keys.end() || key_it->second.size() < key_size) return status::invalid_key_number;
    const std::size_t block = aes ? 16 : 8;
    // The block count is capped at 0x100000, so the byte length is at most 16 MiB and fits in 32
    // bits.
    if (blocks == 0 || blocks > 0x100000) return status::invalid_parameter;
    const auto length = static_cast<std::uint32_t>(blocks * block);
    std::span<const std::uint8_t> in;
    std::span<std::uint8_t> out;
    if (!c.input(b.u32(8), length, &in) || !c.output(b.u32(12), length, &out)) return status::invalid_parameter;
    const std::span<const std::uint8_t> key(key_it->second.data(), key_size);
    // The IV is always zero. Input and output have the same length.
    std::vector<std::uint8_t> zero_iv(block, 0), result(length);
    const bool ok = aes ? crypto::aes(!decrypt, cbc, key, zero_iv, in, result)
                        : crypto::des(!decrypt, cbc, key, zero_iv, in, result);
    if (ok) std::copy(result.begin(), result.end(), out.begin());
    crypto::cleanse(result.data(), result.size());
    return ok ? status::ok : status::self_test_error;
}

}  // namespace

void add_crypto_handlers(HandlerTable& t) {
    t[QRVSEC_CRYPTO_OPERATION] = crypto_operation;
    t[QRVSEC_AES_OPERATION] = [](Call& c) { return data_key_operation(c, true); };
    t[QRVSEC_DES_OPERATION] = [](Call& c) { return data_key_operation(c, false); };
}

}  // namespace dvx::sim::secdrv
