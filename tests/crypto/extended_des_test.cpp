// Extended DES: plain DES when the key is short or its halves are equal, the subkey interleave
// checked against the textbook reference, a pinned known answer, and refused calls.
#include "crypto/extended_des.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

#include "reference_des.h"
#include "test_support.h"

namespace dvx::crypto {
namespace {

using test::bytes;
using test::from_hex;
using test::to_hex;

// Reads eight bytes from pos as one big-endian word, so bytes 01 02 … 08 give 0x0102030405060708.
// The caller must leave eight bytes from pos.
std::uint64_t word_at(const bytes& b, std::size_t pos) {
    std::uint64_t w = 0;
    for (std::size_t i = 0; i < 8; ++i) w = w << 8 | b[pos + i];
    return w;
}

// Inverse of word_at: the most significant byte of w goes to b[pos] and the least significant to
// b[pos + 7].
void put_word(bytes& b, std::size_t pos, std::uint64_t w) {
    for (std::size_t i = 0; i < 8; ++i) b[pos + i] = static_cast<std::uint8_t>(w >> (56 - 8 * i));
}

// CBC over the textbook reference with the interleaved subkeys of a 16-byte key.
bytes reference_extended_cbc(bool encrypt, const bytes& key, const bytes& iv, const bytes& in) {
    // Bytes 0..7 give the low schedule and bytes 8..15 the high one, so the key must hold 16
    // bytes.
    const auto low = test::reference_key_schedule(std::span<const std::uint8_t, 8>(key.data(), 8));
    const auto high = test::reference_key_schedule(std::span<const std::uint8_t, 8>(key.data() + 8, 8));
    // reference_interleave puts the high subkey at the even round indices 0, 2, …, 14 and the low
    // subkey at the odd indices.
    const auto subkeys = test::reference_interleave(low, high);
    bytes out(in.size());
    // chain starts as the initial vector, and only its first eight bytes are read.
    std::uint64_t chain = word_at(iv, 0);
    for (std::size_t pos = 0; pos < in.size(); pos += 8) {
        const std::uint64_t x = word_at(in, pos);
        // Encryption XORs the chain into the plaintext before DES and chains on the ciphertext it
        // produced. Decryption runs the rounds with the subkeys in reverse order, XORs the chain
        // afterwards and chains on the ciphertext it consumed. The two therefore undo each other
        // block by block.
        const std::uint64_t y = encrypt ? test::reference_des(x ^ chain, subkeys, false)
                                        : test::reference_des(x, subkeys, true) ^ chain;
        put_word(out, pos, y);
        chain = encrypt ? y : x;
    }
    return out;
}

// Calls the code under test on every whole block of in, with an output of the same size; a
// trailing partial block is not counted. A bad status is recorded as a failure, but the output is
// still returned for comparison.
bytes run(std::uint32_t mode, const bytes& key, const bytes& iv, const bytes& in) {
    bytes out(in.size());
    EXPECT_EQ(extended_des(mode, in.size() / 8, in, out, iv, key), crypto_status::ok);
    return out;
}

// Here mode 0x10 encrypts and 0x11 decrypts. A 16-byte key and its first eight bytes alone must
// both give OpenSSL's DES-CBC under those eight bytes.
TEST(extended_des, short_key_mode_is_plain_des_cbc_with_the_first_eight_bytes) {
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
        const bytes key = test::pattern(16, seed), iv = test::pattern(8, seed + 100);
        // Data lengths cycle through 8, 16, 24 and 32 bytes: seed 1 gives 8·(1 + 1) = 16, seed 3
        // gives 32 and seed 4 gives 8.
        const bytes data = test::pattern(8 * (1 + seed % 4), seed + 200);
        const bytes first_half(key.begin(), key.begin() + 8);
        const bytes expected = test::openssl_des_cbc(true, first_half, iv, data);
        EXPECT_EQ(run(0x10, key, iv, data), expected);
        EXPECT_EQ(run(0x10, first_half, iv, data), expected);
        EXPECT_EQ(run(0x11, key, iv, expected), data);
    }
}

TEST(extended_des, equal_halves_give_plain_des) {
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
        const bytes half = test::pattern(8, seed), iv = test::pattern(8, seed + 300);
        bytes key = half;
        key.insert(key.end(), half.begin(), half.end());
        const bytes data = test::pattern(16, seed + 400);
        const bytes expected = test::openssl_des_cbc(true, half, iv, data);
        // Identical halves give identical schedules, so the interleave changes nothing and the
        // result is single DES under half.
        EXPECT_EQ(run(xdes_cbc_encrypt, key, iv, data), expected);
        EXPECT_EQ(run(xdes_cbc_decrypt, key, iv, expected), data);
    }
}

// With different halves the result is neither half's DES, matches the textbook reference of the
// interleaved schedule (odd rounds from bytes 0..7, even rounds from bytes 8..15), and
// decryption inverts encryption over the two blocks the product uses.
TEST(extended_des, different_halves_follow_the_interleaved_schedule) {
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
        const bytes key = test::pattern(16, seed + 500), iv = test::pattern(8, seed + 600);
        const bytes data = test::pattern(16, seed + 700);
        const bytes cipher = run(xdes_cbc_encrypt, key, iv, data);
        EXPECT_EQ(cipher, reference_extended_cbc(true, key, iv, data));
        EXPECT_EQ(run(xdes_cbc_decrypt, key, iv, cipher), data);
        EXPECT_EQ(reference_extended_cbc(false, key, iv, cipher), data);
        // A key whose halves differ must not collapse to DES under either half alone, which is
        // what would happen if one schedule fed all sixteen rounds.
        EXPECT_NE(cipher, test::openssl_des_cbc(true, bytes(key.begin(), key.begin() + 8), iv, data));
        EXPECT_NE(cipher, test::openssl_des_cbc(true, bytes(key.begin() + 8, key.end()), iv, data));
    }
}

// A fixed answer, computed with the textbook reference: guards against both implementations
// drifting together (e.g. swapping which half feeds the even rounds).
TEST(extended_des, known_answer) {
    const bytes key = from_hex("0123456789ABCDEF FEDCBA9876543210");
    const bytes iv(8, 0);
    const bytes plain = from_hex("4E6F772069732074 68652074696D6520");
    const bytes cipher = from_hex("998387196C739F81 EF927ECA4A6E304B");
    EXPECT_EQ(to_hex(reference_extended_cbc(true, key, iv, plain)), to_hex(cipher));
    // 0x14 must reproduce the pinned ciphertext and 0x15 must return the plaintext, which ties the
    // code under test to the reference result above.
    EXPECT_EQ(to_hex(run(0x14, key, iv, plain)), to_hex(cipher));
    EXPECT_EQ(to_hex(run(0x15, key, iv, cipher)), to_hex(plain));
}

TEST(extended_des, works_in_place_and_on_zero_blocks) {
    const bytes key = test::pattern(16, 1), iv = test::pattern(8, 2), data = test::pattern(16, 3);
    bytes buffer = data;
    // Input and output are the same buffer. Decryption must therefore keep each ciphertext block
    // for chaining before its place is overwritten.
    ASSERT_EQ(extended_des(0x14, 2, buffer, buffer, iv, key), crypto_status::ok);
    EXPECT_EQ(buffer, run(0x14, key, iv, data));
    ASSERT_EQ(extended_des(0x15, 2, buffer, buffer, iv, key), crypto_status::ok);
    EXPECT_EQ(buffer, data);
    // Zero blocks with empty input and output spans is a valid call and must return ok.
    EXPECT_EQ(extended_des(0x14, 0, {}, {}, iv, key), crypto_status::ok);
}

// Only the given number of blocks is processed; longer buffers keep their tail.
TEST(extended_des, processes_only_the_given_blocks) {
    const bytes key = test::pattern(16, 4), iv = test::pattern(8, 5), data = test::pattern(24, 6);
    // The 0xEE fill marks bytes the call must not touch, and the input's third block must not
    // reach the output either.
    bytes out(24, 0xEE);
    ASSERT_EQ(extended_des(0x14, 2, data, out, iv, key), crypto_status::ok);
    EXPECT_EQ(bytes(out.begin(), out.begin() + 16), run(0x14, key, iv, bytes(data.begin(), data.begin() + 16)));
    EXPECT_EQ(bytes(out.begin() + 16, out.end()), bytes(8, 0xEE));
}

// One refused call: the mode, the block count, the sizes of the four buffers built for it, and the
// status the call must return.
struct refusal {
    const char* name;
    std::uint32_t mode;
    std::size_t blocks, in_size, out_size, iv_size, key_size;
    crypto_status expected;
};

// Each case breaks one rule and keeps the rest consistent. For the last case with a 64-bit size_t,
// the count is 2^62 − 1, and that times 8 wraps to 2^64 − 8; the call must still answer
// bad_data_length.
const refusal refusals[] = {
    {"ecb_encrypt_selector", 0x04, 2, 16, 16, 8, 16, crypto_status::unknown_mode},
    {"ecb_decrypt_selector", 0x05, 2, 16, 16, 8, 16, crypto_status::unknown_mode},
    {"zero_selector", 0x00, 2, 16, 16, 8, 16, crypto_status::unknown_mode},
    {"other_chaining", 0x24, 2, 16, 16, 8, 16, crypto_status::unknown_mode},
    {"undefined_bit_2", 0x16, 2, 16, 16, 8, 16, crypto_status::unknown_mode},
    {"undefined_bit_8", 0x1C, 2, 16, 16, 8, 16, crypto_status::unknown_mode},
    {"bits_above_the_byte", 0x114, 2, 16, 16, 8, 16, crypto_status::unknown_mode},
    {"long_key_mode_with_8_bytes", 0x14, 2, 16, 16, 8, 8, crypto_status::bad_key_length},
    {"long_key_mode_with_15_bytes", 0x14, 2, 16, 16, 8, 15, crypto_status::bad_key_length},
    {"short_key_mode_with_7_bytes", 0x10, 2, 16, 16, 8, 7, crypto_status::bad_key_length},
    {"iv_of_16_bytes", 0x15, 2, 16, 16, 16, 16, crypto_status::bad_iv_length},
    {"more_blocks_than_input", 0x14, 3, 16, 24, 8, 16, crypto_status::bad_data_length},
    {"more_blocks_than_output", 0x15, 2, 16, 15, 8, 16, crypto_status::output_too_small},
    {"block_count_that_overflows", 0x14, SIZE_MAX / 4, 16, 16, 8, 16, crypto_status::bad_data_length},
};

// Lets googletest print a case by its name in failure messages instead of its raw bytes.
void PrintTo(const refusal& c, std::ostream* os) { *os << c.name; }

class extended_des_refusals : public testing::TestWithParam<refusal> {};

// The buffers are built from the case's sizes. The output starts filled with 0xEE, so any write
// made before the refusal shows up.
TEST_P(extended_des_refusals, refuse_and_leave_the_output_alone) {
    const auto& c = GetParam();
    const bytes in(c.in_size, 0x33), iv(c.iv_size, 0), key(c.key_size, 0x44);
    bytes out(c.out_size, 0xEE);
    EXPECT_EQ(extended_des(c.mode, c.blocks, in, out, iv, key), c.expected);
    EXPECT_EQ(out, bytes(c.out_size, 0xEE));
}

// The case name becomes the test name suffix, so names must stay unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(bad_calls, extended_des_refusals, testing::ValuesIn(refusals),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace dvx::crypto
