// The exported EC, block-cipher and hash functions, called through their C entry points.
#include <array>
#include <string>

#include "driver/exports/exports.h"
#include "driver_fixture.h"
#include "platform/device.h"
#include "reference_crypto.h"

namespace driver_test {
namespace {

using CryptoExportsTest = DriverTest;

// Deterministic test bytes seed, seed+3, seed+6 and so on, wrapping at 256; sample(4, 1) gives 1,
// 4, 7, 10.
Bytes sample(std::size_t n, std::uint8_t seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + 3 * i);
    return b;
}

TEST_F(CryptoExportsTest, HashAndItsLengthOnFailure) {
    const Bytes input = sample(100, 1);
    Bytes digest(32);
    std::uint32_t length = 32;
    // Algorithm 1 yields the 32-byte SHA-256 of the input.
    EXPECT_EQ(0u, calculate_hash(1, input.data(), 100, digest.data(), &length));
    EXPECT_EQ(32u, length);
    EXPECT_EQ(reference::sha256(input), digest);

    length = 16;  // too small: the status comes back with the length needed
    // With room for only 16 bytes the call returns 0xC0000023, sets length to the 32 needed and
    // records the too-small text.
    EXPECT_EQ(0xC0000023u, calculate_hash(1, input.data(), 100, digest.data(), &length));
    EXPECT_EQ(32u, length);
    EXPECT_EQ("The buffer is too small for the requested data. ", error_text());
}

TEST_F(CryptoExportsTest, DsaWithPredefinedAndCallerKeys) {
    const Bytes hash = reference::sha256(sample(40, 9));
    Bytes r(32), s(32);
    std::uint32_t length = 32;
    // Signs the hash with predefined key 0, writing r and s of 32 bytes each.
    ASSERT_EQ(0u, ec_dsa_generate_predefined_key(hash.data(), 32, 0, r.data(), s.data(), &length));
    EXPECT_EQ(32u, length);

    // The verify values are the driver's: addresses and lengths of hash, r and s.
    const dvx::platform::BufferAddress h(hash.data(), hash.size()), ra(r.data(), r.size()), sa(s.data(), s.size());
    // The signature verifies under key 0 and fails under key 1 with 0x8093.
    EXPECT_EQ(0u, ec_dsa_verify_predefined_key(h.address(), 32, ra.address(), sa.address(), 32, 0));
    EXPECT_EQ(0x8093u, ec_dsa_verify_predefined_key(h.address(), 32, ra.address(), sa.address(), 32, 1));
    EXPECT_EQ("Invalid data found (status = 0x8093). ", error_text());

    Bytes public_key(65);
    std::uint32_t public_length = 65;
    ASSERT_EQ(0u, ec_query_predefined_public_key(0, public_key.data(), &public_length));
    // Verifying with key 0's 65-byte public key passed in explicitly gives the same result as the
    // predefined call.
    EXPECT_EQ(0u, ec_dsa_verify(h.address(), 32, ra.address(), sa.address(), 32, public_key.data(), 65));

    const Bytes& private_key = cfg().ec_keys.at(1).private_key;
    // Signing with the private key of cfg().ec_keys[1] yields a signature that predefined key 1
    // verifies, so that slot holds this configured key; no context or handle is left open
    // afterwards.
    ASSERT_EQ(0u, ec_dsa_generate(hash.data(), 32, private_key.data(), 32, r.data(), s.data(), &length));
    EXPECT_EQ(0u, ec_dsa_verify_predefined_key(h.address(), 32, ra.address(), sa.address(), 32, 1));
    EXPECT_EQ(0u, drv->live_contexts());
    EXPECT_EQ(0u, drv->open_handles());
}

TEST_F(CryptoExportsTest, ElGamalRoundTrips) {
    const Bytes message = sample(50, 4);
    Bytes sealed(200), opened(200);
    std::uint32_t sealed_length = 200, opened_length = 200;
    ASSERT_EQ(0u, ec_el_gamal_encrypt_predefined_key(message.data(), 50, 0, sealed.data(), &sealed_length));
    // The sealed text is 97 bytes longer than the 50-byte message.
    EXPECT_EQ(50u + 97u, sealed_length);
    ASSERT_EQ(0u, ec_el_gamal_decrypt_predefined_key(sealed.data(), sealed_length, 0, opened.data(), &opened_length));
    EXPECT_EQ(message, Bytes(opened.begin(), opened.begin() + opened_length));

    const auto& key = cfg().ec_keys.at(1);
    // The lengths are reset to the buffer size before each call because every call overwrites them
    // with the size it wrote.
    sealed_length = 200;
    ASSERT_EQ(0u, ec_el_gamal_encrypt(message.data(), 50, key.public_key.data(), 65, sealed.data(), &sealed_length));
    opened_length = 200;
    ASSERT_EQ(0u, ec_el_gamal_decrypt(sealed.data(), sealed_length, key.private_key.data(), 32, opened.data(),
                                      &opened_length));
    EXPECT_EQ(message, Bytes(opened.begin(), opened.begin() + opened_length));
}

TEST_F(CryptoExportsTest, KeyPairAndKeyHash) {
    Bytes a(32), b(65);
    std::uint32_t a_length = 32, b_length = 65;
    // A new pair: a 32-byte private key and a 65-byte public point starting with 0x04, the
    // uncompressed form.
    EXPECT_EQ(0u, ec_generate_key_pair(a.data(), &a_length, b.data(), &b_length));
    EXPECT_EQ(32u, a_length);
    EXPECT_EQ(65u, b_length);
    EXPECT_EQ(0x04u, b[0]);

    Bytes digest(32);
    std::uint32_t length = 32;
    // The hash reported for the ov public key is the SHA-256 of configured key 0's public key.
    EXPECT_EQ(0u, ec_get_hash_of_ov_public_key(digest.data(), &length));
    EXPECT_EQ(reference::sha256(cfg().ec_keys.at(0).public_key), digest);
}

TEST_F(CryptoExportsTest, BlockCipherMatchesAesCbc) {
    const Bytes key = sample(16, 0x21), plain = sample(48, 0x33);
    Bytes out(48), back(48);
    std::uint32_t length = 0;
    // With a caller's 16-byte key the output matches the reference AES-128, and 48 bytes in give
    // 48 bytes out.
    ASSERT_EQ(0u, bc_cipher(plain.data(), 48, key.data(), 16, 1, 0, out.data(), &length, nullptr, 0));
    EXPECT_EQ(48u, length);
    EXPECT_EQ(reference::aes_128(true, true, key, plain), out);

    const Bytes& key1 = cfg().bc_keys.at(1);
    ASSERT_EQ(0u, bc_cipher(plain.data(), 48, key1.data(), 16, 1, 0, out.data(), &length, nullptr, 0));
    // Encrypting with key 1's bytes and then deciphering through predefined key 1 gives the plain
    // text back.
    ASSERT_EQ(0u, bc_cipher_predefined_key(out.data(), 48, 1, 1, 1, back.data(), &length, nullptr, 0));
    EXPECT_EQ(plain, back);
}

TEST_F(CryptoExportsTest, EmptyInputNeedsNoContext) {
    std::uint32_t length = 99;
    // Empty input sets length to 0 and returns 0 without sending a single request to the driver.
    EXPECT_EQ(0u, bc_cipher_predefined_key(nullptr, 0, 1, 1, 1, nullptr, &length, nullptr, 0));
    EXPECT_EQ(0u, length);
    EXPECT_EQ(0u, drv->request_count());
}

// Whatever step fails, a context once created is deleted and the first failure is the result.
TEST_F(CryptoExportsTest, ContextIsDeletedWhateverFails) {
    struct Case {
        std::uint32_t command;
        sim::Fault fault;
        std::uint32_t result;
        const char* text;
    };
    const Case cases[] = {
        {sim::QRVSEC_BC_SET_KEY, sim::Fault::status(0x8099), 0x8099, "Invalid key number (status = 0x8099). "},
        {sim::QRVSEC_BC_CIPHER, sim::Fault::windows_error(31), 31, "DeviceIOControl for BC Cipher function failed."},
        {sim::QRVSEC_BC_DELETE_CONTEXT, sim::Fault::windows_error(31), 31,
         "DeviceIOControl for BC delete context function failed."},
        {sim::QRVSEC_BC_CREATE_CONTEXT, sim::Fault::windows_error(31), 31,
         "DeviceIOControl for BC create context function failed."},
    };
    const Bytes key = sample(16, 1), plain = sample(16, 2);
    // Each case starts a fresh Software world; the delete-context request is sent once in every
    // case except when creating the context fails, and a failing delete still makes its 31 the
    // result.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        drv = fresh_world(sim::demo_config("Software"));
        drv->fail_command(c.command, c.fault);
        Bytes out(16);
        std::uint32_t length = 0;
        EXPECT_EQ(c.result, bc_cipher(plain.data(), 16, key.data(), 16, 1, 0, out.data(), &length, nullptr, 0));
        EXPECT_EQ(0u, error_text().find(c.text));
        EXPECT_EQ(c.command == sim::QRVSEC_BC_CREATE_CONTEXT ? 0u : 1u, drv->requests(sim::QRVSEC_BC_DELETE_CONTEXT));
        EXPECT_EQ(0u, drv->open_handles());
    }
}

TEST_F(CryptoExportsTest, MissingDriver) {
    // Opening the driver fails with error 2, which becomes both the return value and the last
    // error.
    drv->fail_open(2);
    Bytes digest(32);
    std::uint32_t length = 32;
    EXPECT_EQ(2u, calculate_hash(1, digest.data(), 32, digest.data(), &length));
    EXPECT_EQ(0u, error_text().find("Security driver is not installed properly."));
    EXPECT_EQ(2u, dvx::platform::last_error());
}

}  // namespace
}  // namespace driver_test
