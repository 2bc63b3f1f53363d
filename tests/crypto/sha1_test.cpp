// SHA-1: FIPS 180 vectors, OpenSSL over every length around the padding boundaries, and the
// incremental interface fed in uneven pieces.
#include "crypto/sha1.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "test_support.h"

namespace dvx::crypto {
namespace {

using test::bytes;
using test::to_hex;

struct vector {
    const char* name;
    std::string message;
    const char* digest;
};

const vector vectors[] = {
    {"empty", "", "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"},
    {"abc", "abc", "A9993E364706816ABA3E25717850C26C9CD0D89D"},
    {"two_block_448_bits", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "84983E441C3BD26EBAAE4AA1F95129E5E54670F1"},
    {"million_a", std::string(1000000, 'a'), "34AA973CD4C4DAA4F61EEB2BDBAD27316534016F"},
};

void PrintTo(const vector& c, std::ostream* os) { *os << c.name; }

class sha1_vectors : public testing::TestWithParam<vector> {};

TEST_P(sha1_vectors, one_shot_incremental_and_openssl_agree) {
    const auto& v = GetParam();
    const bytes message = test::ascii(v.message);
    EXPECT_EQ(to_hex(sha1_digest(message)), v.digest);
    EXPECT_EQ(to_hex(test::openssl_sha1(message)), v.digest);

    // The same message in pieces of 1, 2, ... bytes, cycling.
    sha1 h;
    std::size_t pos = 0, piece = 1;
    while (pos < message.size()) {
        const std::size_t n = std::min(piece, message.size() - pos);
        h.update(std::span(message).subspan(pos, n));
        pos += n;
        piece = piece % 97 + 1;
    }
    EXPECT_EQ(to_hex(h.final()), v.digest);
}

INSTANTIATE_TEST_SUITE_P(fips180, sha1_vectors, testing::ValuesIn(vectors),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Every length up to three blocks covers the padding cases: room for the length in the last
// block (up to 55 bytes), an extra block needed (56..63), exact blocks.
TEST(sha1, every_length_up_to_three_blocks_agrees_with_openssl) {
    for (std::size_t length = 0; length <= 192; ++length) {
        const bytes data = test::pattern(length, static_cast<std::uint32_t>(length) + 1);
        const bytes expected = test::openssl_sha1(data);
        EXPECT_EQ(to_hex(sha1_digest(data)), to_hex(expected)) << length;
        // Split at every point of interest: the buffered part plus whole blocks.
        for (std::size_t split : {std::size_t{1}, std::size_t{63}, std::size_t{64}, length / 2}) {
            if (split > length) continue;
            sha1 h;
            h.update(std::span(data).first(split));
            h.update(std::span(data).subspan(split));
            EXPECT_EQ(to_hex(h.final()), to_hex(expected)) << length << " split " << split;
        }
    }
}

TEST(sha1, final_starts_a_new_message_and_init_discards_input) {
    sha1 h;
    h.update(test::ascii("abc"));
    EXPECT_EQ(to_hex(h.final()), "A9993E364706816ABA3E25717850C26C9CD0D89D");
    h.update(test::ascii("abc"));
    EXPECT_EQ(to_hex(h.final()), "A9993E364706816ABA3E25717850C26C9CD0D89D");
    h.update(test::ascii("something else entirely"));
    h.init();
    EXPECT_EQ(to_hex(h.final()), "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709");
}

}  // namespace
}  // namespace dvx::crypto
