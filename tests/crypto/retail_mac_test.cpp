// CBC-MAC and retail MAC (ISO/IEC 9797-1 algorithm 3): published vectors and a construction
// from OpenSSL's DES-CBC.
#include "crypto/retail_mac.h"

#include <gtest/gtest.h>

#include <array>

#include "test_support.h"

namespace dvx::crypto {
namespace {

using test::bytes;
using test::from_hex;
using test::to_hex;

using mac_value = std::array<std::uint8_t, des_mac_size>;

// The driver path: zero-fill the last partial block, CBC-encrypt under K1 from the initial
// vector, keep the last block (the initial vector itself for empty data); for MAC3 decrypt that
// under K2 and encrypt under K3.
bytes openssl_cbc_mac(const bytes& key, const bytes& iv, bytes data) {
    if (data.empty()) return iv;
    data.resize((data.size() + 7) / 8 * 8, 0);
    const bytes c = test::openssl_des_cbc(true, key, iv, data);
    return bytes(c.end() - 8, c.end());
}

bytes openssl_mac3(const bytes& k1, const bytes& k2, const bytes& k3, const bytes& iv, const bytes& data) {
    const bytes v = openssl_cbc_mac(k1, iv, data);
    return test::openssl_des_ecb(true, k3, test::openssl_des_ecb(false, k2, v));
}

TEST(retail_mac, iso9797_algorithm3_two_key_vector) {
    // K1 = K3 = 7CA110454A1A6E57, K2 = 0131D9619DC1376E, zero initial vector.
    const bytes k1 = from_hex("7CA110454A1A6E57"), k2 = from_hex("0131D9619DC1376E"), iv(8, 0);
    const bytes data = test::ascii("Hello World !!!!");
    mac_value mac{};
    ASSERT_EQ(des_mac3(k1, k2, k1, iv, data, mac), crypto_status::ok);
    EXPECT_EQ(to_hex(mac), "F09B856213BAB83B");
    EXPECT_EQ(to_hex(openssl_mac3(k1, k2, k1, iv, data)), "F09B856213BAB83B");
}

TEST(retail_mac, fips113_cbc_mac_vector_with_zero_filled_last_block) {
    // FIPS 113 / ANSI X9.9: 28 bytes, so the last block is zero-filled.
    const bytes key = from_hex("0123456789ABCDEF"), iv(8, 0);
    const bytes data = test::ascii("7654321 Now is the time for ");
    mac_value mac{};
    ASSERT_EQ(des_mac(key, iv, data, mac), crypto_status::ok);
    EXPECT_EQ(to_hex(mac), "F1D30F6849312CA4");
    EXPECT_EQ(to_hex(openssl_cbc_mac(key, iv, data)), "F1D30F6849312CA4");
}

// Lengths around block boundaries, three different keys, zero and non-zero initial vectors.
TEST(retail_mac, agrees_with_the_openssl_construction) {
    const bytes k1 = test::pattern(8, 1), k2 = test::pattern(8, 2), k3 = test::pattern(8, 3);
    for (const bytes& iv : {bytes(8, 0), test::pattern(8, 4)}) {
        for (std::size_t length : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 24u, 100u}) {
            SCOPED_TRACE(length);
            const bytes data = test::pattern(length, 10 + static_cast<std::uint32_t>(length));
            mac_value mac{};
            ASSERT_EQ(des_mac(k1, iv, data, mac), crypto_status::ok);
            EXPECT_EQ(to_hex(mac), to_hex(openssl_cbc_mac(k1, iv, data)));
            ASSERT_EQ(des_mac3(k1, k2, k3, iv, data, mac), crypto_status::ok);
            EXPECT_EQ(to_hex(mac), to_hex(openssl_mac3(k1, k2, k3, iv, data)));
        }
    }
}

// The 16-byte challenge of card authentication: the MAC depends on every key.
TEST(retail_mac, each_key_matters) {
    const bytes k1 = test::pattern(8, 5), k2 = test::pattern(8, 6), k3 = test::pattern(8, 7), iv(8, 0);
    const bytes challenge = test::pattern(16, 8);
    mac_value base{}, other{};
    ASSERT_EQ(des_mac3(k1, k2, k3, iv, challenge, base), crypto_status::ok);
    ASSERT_EQ(des_mac3(k2, k2, k3, iv, challenge, other), crypto_status::ok);
    EXPECT_NE(base, other);
    ASSERT_EQ(des_mac3(k1, k1, k3, iv, challenge, other), crypto_status::ok);
    EXPECT_NE(base, other);
    ASSERT_EQ(des_mac3(k1, k2, k2, iv, challenge, other), crypto_status::ok);
    EXPECT_NE(base, other);
    // K1 = K2 = K3 collapses to single-DES CBC-MAC.
    ASSERT_EQ(des_mac3(k1, k1, k1, iv, challenge, base), crypto_status::ok);
    ASSERT_EQ(des_mac(k1, iv, challenge, other), crypto_status::ok);
    EXPECT_EQ(base, other);
}

TEST(retail_mac, refuses_bad_keys_and_initial_vectors) {
    const bytes good(8, 1), short_key(7, 1), long_key(16, 1), iv(8, 0), short_iv(4, 0), data(16, 2);
    const mac_value untouched{0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    mac_value mac = untouched;
    EXPECT_EQ(des_mac(short_key, iv, data, mac), crypto_status::bad_key_length);
    EXPECT_EQ(des_mac(good, short_iv, data, mac), crypto_status::bad_iv_length);
    EXPECT_EQ(des_mac3(good, long_key, good, iv, data, mac), crypto_status::bad_key_length);
    EXPECT_EQ(des_mac3(good, good, short_key, iv, data, mac), crypto_status::bad_key_length);
    EXPECT_EQ(des_mac3(good, good, good, short_iv, data, mac), crypto_status::bad_iv_length);
    EXPECT_EQ(mac, untouched);
}

}  // namespace
}  // namespace dvx::crypto
