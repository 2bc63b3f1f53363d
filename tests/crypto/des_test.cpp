// DES block function and ECB/CBC: published vectors, OpenSSL, buffer checks.
#include "crypto/des.h"

#include <gtest/gtest.h>

#include <ostream>

#include "reference_des.h"
#include "test_support.h"

namespace dvx::crypto {
namespace {

using test::bytes;
using test::from_hex;
using test::to_hex;

// One published ECB case in hex text. The multi-block entries separate their 8-byte blocks with
// spaces, and name becomes the test's name.
struct ecb_vector {
    const char* name;
    const char* key;
    const char* plain;
    const char* cipher;
};

// FIPS 81 Appendix B, the worked example of the FIPS 46 tutorial, and NIST SP 800-17's
// variable-plaintext and variable-key tests.
const ecb_vector ecb_vectors[] = {
    {"fips81_ecb", "0123456789ABCDEF", "4E6F772069732074 68652074696D6520 666F7220616C6C20",
     "3FA40E8A984D4815 6A271787AB8883F9 893D51EC4B563B53"},
    {"textbook", "133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
    {"variable_plaintext", "0101010101010101", "8000000000000000", "95F8A5E5DD31D900"},
    {"variable_key", "8001010101010101", "0000000000000000", "95A8D72813DAA94D"},
};

// gtest finds this through argument-dependent lookup, so a failing case prints its name instead of
// a raw dump of the struct.
void PrintTo(const ecb_vector& c, std::ostream* os) { *os << c.name; }

class des_ecb_vectors : public testing::TestWithParam<ecb_vector> {};

// out is reused: the decryption overwrites the encryption result only after that result has been
// compared with the vector and with OpenSSL.
TEST_P(des_ecb_vectors, encrypts_decrypts_and_agrees_with_openssl) {
    const auto& v = GetParam();
    const bytes key = from_hex(v.key), plain = from_hex(v.plain), cipher = from_hex(v.cipher);
    bytes out(plain.size());
    ASSERT_EQ(des_ecb(direction::encrypt, key, plain, out), crypto_status::ok);
    EXPECT_EQ(to_hex(out), to_hex(cipher));
    EXPECT_EQ(to_hex(test::openssl_des_ecb(true, key, plain)), to_hex(cipher));
    ASSERT_EQ(des_ecb(direction::decrypt, key, cipher, out), crypto_status::ok);
    EXPECT_EQ(to_hex(out), to_hex(plain));
}

// Each instance is named after its vector, so the names must stay unique and be made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(published, des_ecb_vectors, testing::ValuesIn(ecb_vectors),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Same key and plaintext as fips81_ecb; because the IV is mixed into the first block, every cipher
// block differs from the ECB result.
TEST(des_cbc, fips81_example_and_openssl) {
    const bytes key = from_hex("0123456789ABCDEF"), iv = from_hex("1234567890ABCDEF");
    const bytes plain = from_hex("4E6F772069732074 68652074696D6520 666F7220616C6C20");
    const bytes cipher = from_hex("E5C7CDDE872BF27C 43E934008C389C0F 683788499A7C05F6");
    bytes out(plain.size());
    ASSERT_EQ(des_cbc(direction::encrypt, key, iv, plain, out), crypto_status::ok);
    EXPECT_EQ(to_hex(out), to_hex(cipher));
    EXPECT_EQ(to_hex(test::openssl_des_cbc(true, key, iv, plain)), to_hex(cipher));
    ASSERT_EQ(des_cbc(direction::decrypt, key, iv, cipher, out), crypto_status::ok);
    EXPECT_EQ(to_hex(out), to_hex(plain));
}

// Many keys and lengths against OpenSSL, in both modes and directions; the key schedule, the
// S-box tables and the chaining are all exercised with varied bits.
TEST(des_modes, agree_with_openssl_over_many_keys_and_lengths) {
    // seed % 9 picks lengths from 0 to 64 bytes in 8-byte steps: seed 1 gives 8 bytes and seed 9
    // gives none. The offsets 1000 and 2000 keep the key, IV and data from sharing a seed.
    for (std::uint32_t seed = 1; seed <= 200; ++seed) {
        const bytes key = test::pattern(8, seed), iv = test::pattern(8, seed + 1000);
        const bytes data = test::pattern(8 * (seed % 9), seed + 2000);
        SCOPED_TRACE(seed);
        // Decryption is checked on arbitrary data as well, since any whole number of blocks is
        // valid ciphertext.
        for (const bool enc : {true, false}) {
            const direction dir = enc ? direction::encrypt : direction::decrypt;
            bytes out(data.size());
            ASSERT_EQ(des_ecb(dir, key, data, out), crypto_status::ok);
            EXPECT_EQ(out, test::openssl_des_ecb(enc, key, data));
            ASSERT_EQ(des_cbc(dir, key, iv, data, out), crypto_status::ok);
            EXPECT_EQ(out, test::openssl_des_cbc(enc, key, iv, data));
        }
    }
}

TEST(des_block, agrees_with_the_textbook_reference) {
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
        const bytes key = test::pattern(8, seed), block = test::pattern(8, seed + 50);
        const des_key_schedule schedule(std::span<const std::uint8_t, 8>(key.data(), 8));
        std::array<std::uint8_t, 8> out{};
        schedule.encrypt_block(std::span<const std::uint8_t, 8>(block.data(), 8), out);
        // Packs the bytes with the first one most significant, so 01 02 through 08 becomes
        // 0x0102030405060708.
        std::uint64_t in_word = 0, out_word = 0;
        for (std::size_t i = 0; i < 8; ++i) {
            in_word = in_word << 8 | block[i];
            out_word = out_word << 8 | out[i];
        }
        const auto subkeys = test::reference_key_schedule(std::span<const std::uint8_t, 8>(key.data(), 8));
        // false checks our encryption; true takes the cipher word back to the input.
        EXPECT_EQ(out_word, test::reference_des(in_word, subkeys, false));
        EXPECT_EQ(in_word, test::reference_des(out_word, subkeys, true));
    }
}

// Input and output are the same span, which the overlap check has to allow. For CBC decryption,
// each cipher block is still needed for chaining after it has been overwritten.
TEST(des_modes, work_in_place) {
    const bytes key = test::pattern(8, 7), iv = test::pattern(8, 8), data = test::pattern(64, 9);
    bytes buffer = data;
    ASSERT_EQ(des_cbc(direction::encrypt, key, iv, buffer, buffer), crypto_status::ok);
    EXPECT_EQ(buffer, test::openssl_des_cbc(true, key, iv, data));
    ASSERT_EQ(des_cbc(direction::decrypt, key, iv, buffer, buffer), crypto_status::ok);
    EXPECT_EQ(buffer, data);
    // buffer holds data again after the decryption above, so ECB starts from the same plaintext.
    ASSERT_EQ(des_ecb(direction::encrypt, key, buffer, buffer), crypto_status::ok);
    EXPECT_EQ(buffer, test::openssl_des_ecb(true, key, data));
}

// Zero bytes is a whole number of blocks, so empty spans are accepted rather than refused.
TEST(des_modes, empty_input_is_accepted) {
    const bytes key(8, 1), iv(8, 0);
    EXPECT_EQ(des_ecb(direction::encrypt, key, {}, {}), crypto_status::ok);
    EXPECT_EQ(des_cbc(direction::decrypt, key, iv, {}, {}), crypto_status::ok);
}

// One bad call: the buffer sizes and the result it must give.
struct refusal {
    const char* name;
    std::size_t key_size, iv_size, in_size, out_size;
    std::ptrdiff_t out_offset;  // output placed this far into one shared buffer from the input
    crypto_status expected;
};

// Each case breaks one rule. Input sits at 64, so offset 64 puts the output at 128, clear of it.
// Offset 8 puts the output at 72 to 88, over the input's tail. Offset -8 puts it at 56 to 72, with
// its tail over the input's head.
const refusal refusals[] = {
    {"short_key", 7, 8, 16, 16, 64, crypto_status::bad_key_length},
    {"long_key", 16, 8, 16, 16, 64, crypto_status::bad_key_length},
    {"short_iv", 8, 7, 16, 16, 64, crypto_status::bad_iv_length},
    {"partial_block", 8, 8, 15, 16, 64, crypto_status::bad_data_length},
    {"short_output", 8, 8, 16, 15, 64, crypto_status::output_too_small},
    {"output_overlaps_input_tail", 8, 8, 16, 16, 8, crypto_status::overlapping_buffers},
    {"input_overlaps_output_tail", 8, 8, 16, 16, -8, crypto_status::overlapping_buffers},
};

void PrintTo(const refusal& c, std::ostream* os) { *os << c.name; }

class des_refusals : public testing::TestWithParam<refusal> {};

// The whole 0xEE arena is compared afterwards, so a stray write anywhere near out is caught, not
// only a write inside it.
TEST_P(des_refusals, refuse_and_leave_the_output_alone) {
    const auto& c = GetParam();
    const bytes key(c.key_size, 0x5A), iv(c.iv_size, 0x11);
    bytes arena(256, 0xEE);
    // The largest span ends at 144, well inside the 256-byte arena.
    const std::size_t in_at = 64, out_at = static_cast<std::size_t>(64 + c.out_offset);
    const std::span<const std::uint8_t> in(arena.data() + in_at, c.in_size);
    const std::span<std::uint8_t> out(arena.data() + out_at, c.out_size);
    const bytes before = arena;
    EXPECT_EQ(des_cbc(direction::encrypt, key, iv, in, out), c.expected);
    // ECB takes no IV, so the short_iv case has nothing for it to refuse.
    if (c.expected != crypto_status::bad_iv_length) {
        EXPECT_EQ(des_ecb(direction::encrypt, key, in, out), c.expected);
    }
    EXPECT_EQ(arena, before);
}

INSTANTIATE_TEST_SUITE_P(bad_buffers, des_refusals, testing::ValuesIn(refusals),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace dvx::crypto
