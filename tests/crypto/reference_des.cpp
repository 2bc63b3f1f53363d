/*
 * Implements DES one bit at a time from the shared des_tables. reference_key_schedule turns eight
 * key bytes into sixteen 48-bit subkeys, reference_interleave builds one schedule from two, and
 * reference_des runs sixteen Feistel rounds under any schedule it is given. Decryption reads the
 * same schedule back to front, so an interleaved schedule decrypts without a second interleave.
 */
#include "reference_des.h"

#include "crypto/des_tables.h"

namespace dvx::crypto::test {
namespace {

namespace t = dvx::crypto::des_tables;

// Output bit i (from the most significant) is input bit table[i] of an input `width` bits wide.
template <std::size_t N>
std::uint64_t permute(std::uint64_t in, int width, const std::array<std::uint8_t, N>& table) {
    std::uint64_t out = 0;
    // Table entries are 1-based bit numbers counted from the most significant bit, read at shift
    // width − n. With width 64, entry 1 is the top bit and entry 64 the bottom bit.
    for (std::size_t i = 0; i < N; ++i) out = (out << 1) | ((in >> (width - table[i])) & 1u);
    return out;
}

std::array<std::uint8_t, 64> inverse_ip() {
    std::array<std::uint8_t, 64> inv{};
    // If ip[i] is 58, then inv[57] = i + 1, which sends that bit back to its starting place.
    for (std::size_t i = 0; i < 64; ++i) inv[t::ip[i] - 1u] = static_cast<std::uint8_t>(i + 1);
    return inv;
}

std::uint32_t feistel(std::uint32_t r, std::uint64_t subkey) {
    const std::uint64_t x = permute(r, 32, t::expansion) ^ subkey;
    std::uint32_t s = 0;
    for (int box = 0; box < 8; ++box) {
        // Box 0 takes the top six bits of the 48-bit value (shift 42), and box 7 takes the bottom
        // six.
        const auto six = static_cast<unsigned>((x >> (42 - 6 * box)) & 0x3F);
        s = (s << 4) | t::sbox_lookup(box, six);
    }
    return static_cast<std::uint32_t>(permute(s, 32, t::p));
}

std::uint32_t rotate28(std::uint32_t v, int n) { return ((v << n) | (v >> (28 - n))) & 0x0FFFFFFF; }

}  // namespace

reference_subkeys reference_key_schedule(std::span<const std::uint8_t, 8> key) {
    std::uint64_t k = 0;
    for (auto b : key) k = (k << 8) | b;
    const std::uint64_t cd = permute(k, 64, t::pc1);
    auto c = static_cast<std::uint32_t>(cd >> 28), d = static_cast<std::uint32_t>(cd & 0x0FFFFFFF);
    reference_subkeys out{};
    for (std::size_t r = 0; r < 16; ++r) {
        c = rotate28(c, t::shifts[r]);
        d = rotate28(d, t::shifts[r]);
        out[r] = permute((std::uint64_t{c} << 28) | d, 56, t::pc2);
    }
    return out;
}

reference_subkeys reference_interleave(const reference_subkeys& low, const reference_subkeys& high) {
    reference_subkeys out{};
    for (std::size_t r = 0; r < 16; ++r) out[r] = (r % 2 == 0) ? high[r] : low[r];
    return out;
}

std::uint64_t reference_des(std::uint64_t block, const reference_subkeys& subkeys, bool decrypt) {
    const std::uint64_t x = permute(block, 64, t::ip);
    auto l = static_cast<std::uint32_t>(x >> 32), r = static_cast<std::uint32_t>(x);
    for (std::size_t i = 0; i < 16; ++i) {
        const std::uint32_t next = l ^ feistel(r, subkeys[decrypt ? 15 - i : i]);
        l = r;
        r = next;
    }
    // Writing R before L undoes the swap made by the last round.
    return permute((std::uint64_t{r} << 32) | l, 64, inverse_ip());
}

}  // namespace dvx::crypto::test
