// The simulated driver's cryptography: DES known answers, extended DES modes, wrapped keys by
// tag, EC signatures and El Gamal, the block cipher, the hash, and the data-key operations.
#include <cstring>

#include "secdrv_fixture.h"

namespace secdrv_test {
namespace {

// Reads the string two characters at a time as one hex byte, so "0A1B" gives {0x0A, 0x1B}. A
// trailing odd character is dropped because the loop needs i + 1 < size. A pair that does not
// start with a hex digit makes std::stoi throw.
Bytes hex(const std::string& s) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < s.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoi(s.substr(i, 2), nullptr, 16)));
    return out;
}

// Adds helpers for the EC, block-cipher and hash requests. These carry all their parameters as
// 32-bit fields at fixed offsets in the request block, unlike the DES requests built by des_op.
class CryptoTest : public SecDrvTest {
protected:
    // Sends an EC/BC/hash request whose fields are given as (offset, value) pairs.
    std::uint32_t ec(platform::Handle h, std::uint32_t command, std::initializer_list<std::pair<std::size_t, std::uint32_t>> fields,
                     Request* out = nullptr) {
        // The status field starts at the Request default of 0xFFFFFFFF. Fields are written in list
        // order, so a later pair with the same offset overwrites an earlier one.
        Request r(command);
        for (auto [off, v] : fields) r.put(off, v);
        const std::uint32_t s = run(h, r);
        // The block is copied back after the run so the caller can read the fields the driver
        // wrote, such as the produced lengths at offset 24 or 28.
        if (out) *out = r;
        return s;
    }
    // Creates a context and returns the id the driver wrote at offset 8. A failing status is only
    // a non-fatal expectation, so the value at offset 8 is returned either way.
    std::uint32_t context(platform::Handle h, std::uint32_t command) {
        Request r(command);
        EXPECT_EQ(0u, run(h, r));
        return r.get(8);
    }
};

// Checks three things: the single-DES known answer, extended DES with a doubled key giving the
// same answer, and the block chaining of the two modes. It then checks that malformed requests are
// refused.
TEST_F(CryptoTest, DesAndExtendedDesFollowTheirModes) {
    const auto h = open();
    const std::uint32_t pid = assign_pid(h);
    const Bytes key = hex("133457799BBCDFF1"), iv(8, 0), plain = hex("0123456789ABCDEF");
    Bytes out;
    ASSERT_EQ(0u, des_op(h, pid, crypto_des_encrypt, key, iv, 0, plain, &out));
    EXPECT_EQ(hex("85E813540F0AB405"), out);  // FIPS 46-3 / SP 800-67 example
    // The 16-byte key is two copies of the 8-byte key. With equal halves, extended DES must give
    // the same block as single DES.
    Bytes doubled = key;
    doubled.insert(doubled.end(), key.begin(), key.end());
    ASSERT_EQ(0u, des_op(h, pid, crypto_xdes_encrypt, doubled, iv, 0, plain, &out));
    EXPECT_EQ(hex("85E813540F0AB405"), out);  // equal halves: plain DES

    // CBC chains, ECB does not; decryption inverts both.
    const Bytes k16 = hex("00112233445566778899AABBCCDDEEFF"), iv1 = hex("0102030405060708");
    // The same 8-byte block appears twice. ECB (mode 0) must produce two equal cipher blocks. CBC
    // (mode 1) XORs each block with the previous cipher block, or with the IV for the first, so
    // its two blocks must differ.
    const Bytes twice = hex("0123456789ABCDEF0123456789ABCDEF");
    Bytes ecb, cbc, back;
    ASSERT_EQ(0u, des_op(h, pid, crypto_xdes_encrypt, k16, iv1, 0, twice, &ecb));
    ASSERT_EQ(0u, des_op(h, pid, crypto_xdes_encrypt, k16, iv1, 1, twice, &cbc));
    EXPECT_EQ(Bytes(ecb.begin(), ecb.begin() + 8), Bytes(ecb.begin() + 8, ecb.end()));
    EXPECT_NE(Bytes(cbc.begin(), cbc.begin() + 8), Bytes(cbc.begin() + 8, cbc.end()));
    // Decrypting the CBC output with the same key, IV and mode must give back both original
    // blocks.
    ASSERT_EQ(0u, des_op(h, pid, crypto_xdes_decrypt, k16, iv1, 1, cbc, &back));
    EXPECT_EQ(twice, back);

    // Each row is a request that must fail with invalid_parameter. The 8-byte zero IV is shared by
    // all rows.
    struct Bad {
        std::uint32_t sub;
        Bytes key;
        std::uint32_t mode;
        Bytes in;
    } bad[] = {
        {crypto_xdes_encrypt, key, 0, plain},                  // 8-byte key for extended DES
        {crypto_des_encrypt, k16, 0, plain},                   // 16-byte key for DES
        {crypto_xdes_encrypt, k16, 2, plain},                  // no such mode
        {crypto_xdes_encrypt, k16, 0, Bytes(12, 1)},           // not whole blocks
    };
    // `out` is reused for every row; des_op resizes it to each input's length first.
    for (const auto& b : bad) EXPECT_EQ(status::invalid_parameter, des_op(h, pid, b.sub, b.key, iv, b.mode, b.in, &out));
    // An unknown sub-function code with otherwise valid arguments gets invalid_function, not
    // invalid_parameter.
    EXPECT_EQ(status::invalid_function, des_op(h, pid, 0x20030, k16, iv, 0, plain, &out));
}

// A driver that reports in qrvsec_status alone: a success leaves the sub-function status at the
// caller's preset; a failure still writes it.
TEST_F(CryptoTest, UntouchedSubStatusIsLeftAtThePresetOnSuccessOnly) {
    const auto h = open();
    const std::uint32_t pid = assign_pid(h);
    const Bytes key = hex("133457799BBCDFF1"), iv(8, 0), plain = hex("0123456789ABCDEF");
    Bytes out;
    // The starting value of the local does not matter: des_op writes 0xFFFFFFFF into the
    // sub-status field itself, and the local only receives what the driver left there.
    std::uint32_t sub_status = 0;
    ASSERT_EQ(0u, des_op(h, pid, crypto_des_encrypt, key, iv, 0, plain, &out, &sub_status));
    EXPECT_EQ(0u, sub_status);
    // With this flag the driver skips the sub-status field on success, so the 0xFFFFFFFF written
    // by des_op survives. The result block itself is unaffected.
    drv->config().crypto_sub_status_untouched = true;
    ASSERT_EQ(0u, des_op(h, pid, crypto_des_encrypt, key, iv, 0, plain, &out, &sub_status));
    EXPECT_EQ(0xFFFFFFFFu, sub_status);
    EXPECT_EQ(hex("85E813540F0AB405"), out);
    // An 8-byte key for extended DES fails, and on failure the same status shows up in both status
    // fields.
    EXPECT_EQ(status::invalid_parameter, des_op(h, pid, crypto_xdes_encrypt, key, iv, 0, plain, &out, &sub_status));
    EXPECT_EQ(status::invalid_parameter, sub_status);
}

// The reply to tag 0x78CE holds three 24-byte wrapped keys starting at byte 7. Each one is
// decrypted in CBC mode with the configured application key and a zero IV, and must equal the
// configured key for that slot.
TEST_F(CryptoTest, KeysByTagUnwrapWithTheApplicationKey) {
    const auto h = open();
    const std::uint32_t pid = assign_pid(h);
    Bytes buf;
    ASSERT_EQ(0u, tag_query(h, 0x78CE, &buf, 1024));
    const Bytes app(drv->config().application_key.begin(), drv->config().application_key.end());
    // Entry k covers buf[7 + 24k, 31 + 24k). For example, k = 1 covers bytes 31 to 54.
    for (int k = 0; k < 3; ++k) {
        Bytes key;
        ASSERT_EQ(0u, des_op(h, pid, crypto_xdes_decrypt, app, Bytes(8, 0), 1,
                             Bytes(buf.begin() + 7 + 24 * k, buf.begin() + 31 + 24 * k), &key));
        const auto& expected = drv->config().keys_by_tag[0x78CE][static_cast<std::size_t>(k)];
        EXPECT_EQ(Bytes(expected.begin(), expected.end()), key) << k;
    }
}

TEST_F(CryptoTest, EcSignaturesAndElGamalWorkWithPredefinedAndGivenKeys) {
    const auto h = open();  // the exported EC functions use a plain handle
    const Bytes hash = hex("9F86D081884C7D659A2FEAA0C55AD015A3BF4F1B2B0B822CD15D6C15B0F00A08");
    Bytes r(32), s(32);
    // Each BufferAddress wraps a buffer so that its address fits a 32-bit request field. The
    // signature's r and s halves are written into r and s.
    platform::BufferAddress ha(hash.data(), hash.size()), ra{std::span<std::uint8_t>(r)}, sa{std::span<std::uint8_t>(s)};

    // With this flag set, creating a context without a process id is refused. The flag is cleared
    // again so the rest of the test runs on a plain handle.
    drv->config().ec_commands_need_process_id = true;  // a stricter driver
    EXPECT_EQ(status::access_denied, ec(h, QRVSEC_EC_CREATE_CONTEXT, {}));
    drv->config().ec_commands_need_process_id = false;
    const std::uint32_t signer = context(h, QRVSEC_EC_CREATE_CONTEXT);
    // Key number 0 selects the predefined key whose public half is later compared with ec_keys[0].
    ASSERT_EQ(0u, ec(h, QRVSEC_EC_SET_PRIVATE_KEY, {{8, signer}, {12, 0}}));
    Request gen(0);
    // The fields are: context, hash address and length, r address, s address, and the length at
    // 28. The driver writes the produced length back at 28.
    ASSERT_EQ(0u, ec(h, QRVSEC_EC_DSA_GENERATE, {{8, signer}, {12, ha.address()}, {16, 32}, {20, ra.address()}, {24, sa.address()}, {28, 32}}, &gen));
    EXPECT_EQ(32u, gen.get(28));

    // A second context holding only the public half of key 0 verifies what signer produced.
    const std::uint32_t checker = context(h, QRVSEC_EC_CREATE_CONTEXT);
    ASSERT_EQ(0u, ec(h, QRVSEC_EC_SET_PUBLIC_KEY, {{8, checker}, {12, 0}}));
    auto verify = [&] {
        return ec(h, QRVSEC_EC_DSA_VERIFY, {{8, checker}, {12, ha.address()}, {16, 32}, {20, ra.address()}, {24, sa.address()}, {28, 32}});
    };
    EXPECT_EQ(0u, verify());
    // Flipping the lowest bit of s must make verification fail with invalid_data. The next check
    // shows that key number 77 is not accepted.
    s[31] ^= 1;
    EXPECT_EQ(status::invalid_data, verify());
    EXPECT_EQ(status::invalid_key_number, ec(h, QRVSEC_EC_SET_PUBLIC_KEY, {{8, checker}, {12, 77}}));

    // The public key handed out, and its hash.
    Bytes pub(65), digest(32);
    platform::BufferAddress pa{std::span<std::uint8_t>(pub)}, da{std::span<std::uint8_t>(digest)};
    // The 65-byte public key returned by the query must equal the configured key 0.
    ASSERT_EQ(0u, ec(h, QRVSEC_EC_QUERY_PUBLIC_KEY, {{8, checker}, {12, pa.address()}, {16, 65}}));
    EXPECT_EQ(drv->config().ec_keys[0].public_key, pub);
    // The key's digest must equal a CALCULATE_HASH over the same 65 bytes with value 1 at offset
    // 8.
    ASSERT_EQ(0u, ec(h, QRVSEC_EC_GET_HASH_OF_KEY, {{8, checker}, {12, 0}, {16, 1}, {20, da.address()}, {24, 32}}));
    Bytes digest2(32);
    platform::BufferAddress d2a{std::span<std::uint8_t>(digest2)};
    ASSERT_EQ(0u, ec(h, QRVSEC_CALCULATE_HASH, {{8, 1}, {12, pa.address()}, {16, 65}, {20, d2a.address()}, {24, 32}}));
    EXPECT_EQ(digest2, digest);  // SHA-256 of the 65-byte public key

    // El Gamal with a key given in the block: the context's own key pair.
    Bytes priv(32), pub2(65);
    platform::BufferAddress priva{std::span<std::uint8_t>(priv)}, pub2a{std::span<std::uint8_t>(pub2)};
    // Generates a fresh key pair in signer's context and writes the 65-byte public and 32-byte
    // private halves into the caller's buffers.
    ASSERT_EQ(0u, ec(h, QRVSEC_EC_GENERATE_KEY_PAIR, {{8, signer}, {12, 3}, {16, pub2a.address()}, {20, 65}, {24, priva.address()}, {28, 32}}));
    const std::uint32_t sealer = context(h, QRVSEC_EC_CREATE_CONTEXT);
    // Key number 0xFFFFFFFF means the key is taken from the address and length at offsets 16 and
    // 20 instead of from a predefined slot.
    ASSERT_EQ(0u, ec(h, QRVSEC_EC_SET_PUBLIC_KEY, {{8, sealer}, {12, 0xFFFFFFFF}, {16, pub2a.address()}, {20, 65}}));
    const Bytes message = bytes_of("single sign-on account table");
    // The sealed buffer is the message length plus 97. The 28-byte message therefore needs 125
    // bytes, and the driver must report exactly that length at offset 24.
    Bytes sealed(message.size() + 97), opened(message.size());
    platform::BufferAddress ma(message.data(), message.size()), sea{std::span<std::uint8_t>(sealed)}, opa{std::span<std::uint8_t>(opened)};
    Request enc(0);
    ASSERT_EQ(0u, ec(h, QRVSEC_EC_EL_GAMAL_ENCRYPT, {{8, sealer}, {12, ma.address()}, {16, static_cast<std::uint32_t>(message.size())}, {20, sea.address()}, {24, static_cast<std::uint32_t>(sealed.size())}}, &enc));
    EXPECT_EQ(sealed.size(), enc.get(24));
    const std::uint32_t opener = context(h, QRVSEC_EC_CREATE_CONTEXT);
    // The opener holds the private half given in the block, matching the public half the sealer
    // used.
    ASSERT_EQ(0u, ec(h, QRVSEC_EC_SET_PRIVATE_KEY, {{8, opener}, {12, 0xFFFFFFFF}, {16, priva.address()}, {20, 32}}));
    auto open_sealed = [&] {
        return ec(h, QRVSEC_EC_EL_GAMAL_DECRYPT, {{8, opener}, {12, sea.address()}, {16, static_cast<std::uint32_t>(sealed.size())}, {20, opa.address()}, {24, static_cast<std::uint32_t>(opened.size())}});
    };
    ASSERT_EQ(0u, open_sealed());
    EXPECT_EQ(message, opened);
    // Flipping the top bit of one byte of the sealed data must make decryption fail with
    // invalid_data.
    sealed[70] ^= 0x80;
    EXPECT_EQ(status::invalid_data, open_sealed());

    // Contexts are per handle and counted until deleted.
    const auto other = open();
    // A context belongs to the handle that created it, so deleting signer through another handle
    // is refused.
    EXPECT_EQ(status::invalid_parameter, ec(other, QRVSEC_EC_DELETE_CONTEXT, {{8, signer}}));
    // The four contexts created on h are still counted after the refused delete. Each one is then
    // deleted through its own handle.
    EXPECT_EQ(4u, drv->live_contexts());
    for (std::uint32_t c : {signer, checker, sealer, opener}) EXPECT_EQ(0u, ec(h, QRVSEC_EC_DELETE_CONTEXT, {{8, c}}));
    EXPECT_EQ(0u, drv->live_contexts());
}

TEST_F(CryptoTest, BlockCipherAndHashMatchPublishedVectors) {
    const auto h = open();
    const Bytes key = hex("2B7E151628AED2A6ABF7158809CF4F3C"), iv = hex("000102030405060708090A0B0C0D0E0F");
    const Bytes plain = hex("6BC1BEE22E409F96E93D7E117393172A");
    Bytes out(16);
    platform::BufferAddress ka(key.data(), key.size()), iva(iv.data(), iv.size()), pa(plain.data(), plain.size()),
        oa{std::span<std::uint8_t>(out)};
    const std::uint32_t bc = context(h, QRVSEC_BC_CREATE_CONTEXT);
    // The key is given in the block: its address is at offset 20 and its 16-byte length at offset
    // 24.
    ASSERT_EQ(0u, ec(h, QRVSEC_BC_SET_KEY, {{8, bc}, {12, 1}, {16, 0xFFFFFFFF}, {20, ka.address()}, {24, 16}}));
    Request r(0);
    // The fields are: context, 0 at offset 12, input, output, length 16, IV address and IV length.
    // The driver writes the produced length back at offset 24.
    ASSERT_EQ(0u, ec(h, QRVSEC_BC_CIPHER, {{8, bc}, {12, 0}, {16, pa.address()}, {20, oa.address()}, {24, 16}, {28, iva.address()}, {32, 16}}, &r));
    EXPECT_EQ(hex("7649ABAC8119B246CEE98E9B12E9197D"), out);  // SP 800-38A F.2.1
    EXPECT_EQ(16u, r.get(24));
    EXPECT_EQ(0u, ec(h, QRVSEC_BC_DELETE_CONTEXT, {{8, bc}}));

    const Bytes abc = bytes_of("abc");
    Bytes digest(32), tiny(16);
    platform::BufferAddress aa(abc.data(), abc.size()), da{std::span<std::uint8_t>(digest)}, ta{std::span<std::uint8_t>(tiny)};
    // Hashes the 3 bytes of "abc" into a 32-byte buffer.
    ASSERT_EQ(0u, ec(h, QRVSEC_CALCULATE_HASH, {{8, 1}, {12, aa.address()}, {16, 3}, {20, da.address()}, {24, 32}}));
    EXPECT_EQ(hex("BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"), digest);
    Request small(0);
    // A 16-byte output buffer is too small, and the needed length is still reported.
    EXPECT_EQ(status::buffer_too_small, ec(h, QRVSEC_CALCULATE_HASH, {{8, 1}, {12, aa.address()}, {16, 3}, {20, ta.address()}, {24, 16}}, &small));
    EXPECT_EQ(32u, small.get(24));  // the needed length comes back with the status
    // Value 2 at offset 8 is refused where 1 is accepted.
    EXPECT_EQ(status::invalid_parameter, ec(h, QRVSEC_CALCULATE_HASH, {{8, 2}, {12, aa.address()}, {16, 3}, {20, da.address()}, {24, 32}}));
}

TEST_F(CryptoTest, DataKeyOperationsNeedAProcessIdAndAnAnnouncedAlgorithm) {
    const auto h = open();
    Bytes data(32), once(32), back(32);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i);
    platform::BufferAddress da(data.data(), data.size()), oa{std::span<std::uint8_t>(once)}, ba{std::span<std::uint8_t>(back)};
    // Sends an AES request with the given input and output addresses and the operation code at
    // offset 20. The other fields are fixed. Operation 0 transforms the data and operation 1
    // undoes it, as the round trip below shows.
    auto aes = [&](std::uint32_t in, std::uint32_t out, std::uint32_t op) {
        Request r(QRVSEC_AES_OPERATION);
        r.put(8, in);
        r.put(12, out);
        r.put(16, 2);
        r.put(20, op);
        r.put(24, 39);
        return run(h, r);
    };
    // The process id is not part of this request, yet the driver refuses the operation until the
    // handle has been assigned one.
    EXPECT_EQ(status::access_denied, aes(da.address(), oa.address(), 0));
    const std::uint32_t pid = assign_pid(h);
    ASSERT_EQ(0u, aes(da.address(), oa.address(), 0));
    EXPECT_NE(data, once);
    ASSERT_EQ(0u, aes(oa.address(), ba.address(), 1));
    EXPECT_EQ(data, back);
    EXPECT_EQ(status::invalid_function, aes(da.address(), oa.address(), 4));  // only bit 0x100 announced
    EXPECT_EQ(0u, release_pid(h, pid));
}

}  // namespace
}  // namespace secdrv_test
