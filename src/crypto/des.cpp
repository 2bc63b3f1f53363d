// DES block function and key schedule, table driven.
//
// The S-boxes and the permutation P are merged into eight 64-entry tables (computed at compile
// time from the standard's tables), so one round is two rotations, two XORs with the subkey and
// eight lookups. The initial and final permutations are done with five masked bit swaps between
// the two halves; a compile-time check proves them equal to the standard's table.
#include "crypto/des.h"

#include <bit>

#include "crypto/des_tables.h"
#include "util/bytes.h"
#include "util/wipe.h"

namespace dvx::crypto {
namespace {

using sp_table = std::array<std::array<std::uint32_t, 64>, 8>;

// sp[box][six bits] = P applied to the S-box output placed at the box's four bit positions.
constexpr sp_table make_sp_table() {
    sp_table sp{};
    for (int box = 0; box < 8; ++box) {
        for (unsigned v = 0; v < 64; ++v) {
            const std::uint32_t pre = static_cast<std::uint32_t>(des_tables::sbox_lookup(box, v)) << (28 - 4 * box);
            std::uint32_t post = 0;
            for (int j = 0; j < 32; ++j) {
                const std::uint32_t bit = (pre >> (32 - des_tables::p[static_cast<std::size_t>(j)])) & 1u;
                post |= bit << (31 - j);
            }
            sp[static_cast<std::size_t>(box)][v] = post;
        }
    }
    return sp;
}

constexpr sp_table sp = make_sp_table();

// Exchanges the bits of b selected by mask with the bits of a selected by mask << shift.
constexpr void swap_bits(std::uint32_t& a, std::uint32_t& b, int shift, std::uint32_t mask) {
    const std::uint32_t t = ((a >> shift) ^ b) & mask;
    b ^= t;
    a ^= t << shift;
}

constexpr void initial_permutation(std::uint32_t& left, std::uint32_t& right) {
    swap_bits(left, right, 4, 0x0F0F0F0Fu);
    swap_bits(left, right, 16, 0x0000FFFFu);
    swap_bits(right, left, 2, 0x33333333u);
    swap_bits(right, left, 8, 0x00FF00FFu);
    swap_bits(left, right, 1, 0x55555555u);
}

// Inverse of initial_permutation: the same swaps in reverse order.
constexpr void final_permutation(std::uint32_t& left, std::uint32_t& right) {
    swap_bits(left, right, 1, 0x55555555u);
    swap_bits(right, left, 8, 0x00FF00FFu);
    swap_bits(right, left, 2, 0x33333333u);
    swap_bits(left, right, 16, 0x0000FFFFu);
    swap_bits(left, right, 4, 0x0F0F0F0Fu);
}

// The swap network must be the standard's initial permutation. Both are linear in the bits, so
// agreeing on every single-bit input proves them equal.
constexpr bool initial_permutation_matches_table() {
    for (int in_bit = 1; in_bit <= 64; ++in_bit) {
        const std::uint64_t in = std::uint64_t{1} << (64 - in_bit);
        std::uint32_t l = static_cast<std::uint32_t>(in >> 32), r = static_cast<std::uint32_t>(in);
        initial_permutation(l, r);
        const std::uint64_t fast = (std::uint64_t{l} << 32) | r;
        std::uint64_t slow = 0;
        for (int j = 0; j < 64; ++j) slow |= ((in >> (64 - des_tables::ip[static_cast<std::size_t>(j)])) & 1u) << (63 - j);
        if (fast != slow) return false;
        final_permutation(l, r);
        if (((std::uint64_t{l} << 32) | r) != in) return false;
    }
    return true;
}
static_assert(initial_permutation_matches_table());

inline std::uint32_t round_function(std::uint32_t r, std::uint32_t k_odd_groups, std::uint32_t k_even_groups) {
    // Groups 1,3,5,7 of the expansion E(r) sit in the low six bits of each byte of r rotated right
    // by 3; groups 2,4,6,8 likewise in r rotated left by 1.
    const std::uint32_t a = std::rotr(r, 3) ^ k_odd_groups;
    const std::uint32_t b = std::rotl(r, 1) ^ k_even_groups;
    return sp[0][(a >> 24) & 0x3F] ^ sp[2][(a >> 16) & 0x3F] ^ sp[4][(a >> 8) & 0x3F] ^ sp[6][a & 0x3F] ^
           sp[1][(b >> 24) & 0x3F] ^ sp[3][(b >> 16) & 0x3F] ^ sp[5][(b >> 8) & 0x3F] ^ sp[7][b & 0x3F];
}

template <bool Decrypt>
inline void crypt_words(const std::uint32_t* ks, std::uint32_t& left, std::uint32_t& right) noexcept {
    std::uint32_t l = left, r = right;
    initial_permutation(l, r);
    // Two rounds per step, so the halves never need swapping.
    for (int i = 0; i < des_rounds; i += 2) {
        const std::uint32_t* k1 = Decrypt ? ks + std::ptrdiff_t{2} * (15 - i) : ks + std::ptrdiff_t{2} * i;
        const std::uint32_t* k2 = Decrypt ? ks + std::ptrdiff_t{2} * (14 - i) : ks + std::ptrdiff_t{2} * (i + 1);
        l ^= round_function(r, k1[0], k1[1]);
        r ^= round_function(l, k2[0], k2[1]);
    }
    // The last round is not followed by a swap: the output is R16 L16.
    final_permutation(r, l);
    left = r;
    right = l;
}

}  // namespace

des_key_schedule::~des_key_schedule() { util::secure_wipe(words_.data(), sizeof words_); }

void des_key_schedule::set_key(std::span<const std::uint8_t, des_key_size> key) noexcept {
    const std::uint64_t k = (std::uint64_t{util::load_be32(key.data())} << 32) | util::load_be32(key.data() + 4);
    std::uint32_t c = 0, d = 0;
    for (int i = 0; i < 28; ++i) {
        c = (c << 1) | static_cast<std::uint32_t>((k >> (64 - des_tables::pc1[static_cast<std::size_t>(i)])) & 1u);
        d = (d << 1) | static_cast<std::uint32_t>((k >> (64 - des_tables::pc1[28 + static_cast<std::size_t>(i)])) & 1u);
    }
    for (int round = 0; round < des_rounds; ++round) {
        const int s = des_tables::shifts[static_cast<std::size_t>(round)];
        c = ((c << s) | (c >> (28 - s))) & 0x0FFFFFFFu;
        d = ((d << s) | (d >> (28 - s))) & 0x0FFFFFFFu;
        const std::uint64_t cd = (std::uint64_t{c} << 28) | d;
        std::uint64_t subkey = 0;
        for (int j = 0; j < 48; ++j) subkey = (subkey << 1) | ((cd >> (56 - des_tables::pc2[static_cast<std::size_t>(j)])) & 1u);
        std::uint32_t odd_groups = 0, even_groups = 0;  // groups 1,3,5,7 and 2,4,6,8
        for (int g = 0; g < 8; ++g) {
            const auto six = static_cast<std::uint32_t>((subkey >> (42 - 6 * g)) & 0x3F);
            std::uint32_t& word = (g % 2 == 0) ? odd_groups : even_groups;
            word |= six << (24 - 8 * (g / 2));
        }
        const auto at = 2 * static_cast<std::size_t>(round);
        words_[at] = odd_groups;
        words_[at + 1] = even_groups;
    }
}

void des_key_schedule::take_round(const des_key_schedule& other, int round) noexcept {
    if (round < 0 || round >= des_rounds) return;
    const auto at = 2 * static_cast<std::size_t>(round);
    words_[at] = other.words_[at];
    words_[at + 1] = other.words_[at + 1];
}

void des_key_schedule::encrypt_words(std::uint32_t& left, std::uint32_t& right) const noexcept {
    crypt_words<false>(words_.data(), left, right);
}

void des_key_schedule::decrypt_words(std::uint32_t& left, std::uint32_t& right) const noexcept {
    crypt_words<true>(words_.data(), left, right);
}

void des_key_schedule::encrypt_block(des_block in, des_block_out out) const noexcept {
    std::uint32_t l = util::load_be32(in.data()), r = util::load_be32(in.data() + 4);
    crypt_words<false>(words_.data(), l, r);
    util::store_be32(out.data(), l);
    util::store_be32(out.data() + 4, r);
}

void des_key_schedule::decrypt_block(des_block in, des_block_out out) const noexcept {
    std::uint32_t l = util::load_be32(in.data()), r = util::load_be32(in.data() + 4);
    crypt_words<true>(words_.data(), l, r);
    util::store_be32(out.data(), l);
    util::store_be32(out.data() + 4, r);
}

}  // namespace dvx::crypto
