// Driver cryptography on registered handles: DES, extended DES, random, OWF128, MAC3 and the
// data-key operations, checked against OpenSSL.
#include <array>
#include <functional>
#include <string>

#include "driver/transport/status_text.h"
#include "driver/transport/channel.h"
#include "driver/crypto/crypto_services.h"
#include "driver/crypto/data_key.h"
#include "driver/crypto/token_crypto.h"
#include "driver_fixture.h"
#include "platform/host/machine.h"
#include "reference_crypto.h"

namespace driver_test {
namespace {

namespace drv = dvx::driver;
using Block16 = std::array<std::uint8_t, 16>;

// Fixed 16-byte input shared by the plain and the token OWF128 tests, so every expected value
// comes from reference::owf128 over the same bytes.
constexpr Block16 owf_input = {0x50, 0x61, 0x73, 0x73, 0x77, 0x6F, 0x72, 0x64,
                               0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38};

// Copies the driver's four default OWF keys into the array shape reference::owf128 takes, so
// expected values use the same keys the driver holds when no registry setting replaces them.
std::array<std::array<std::uint8_t, 16>, 4> default_keys() {
    return {drv::default_owf_keys[0], drv::default_owf_keys[1], drv::default_owf_keys[2], drv::default_owf_keys[3]};
}

using CryptoTest = DriverTest;

// owf128 takes no handle, so it obtains its own process id; the live_pids check shows that id is
// given back before the call returns.
TEST_F(CryptoTest, Owf128OfAFixedInput) {
    Block16 out{};
    ASSERT_TRUE(drv::owf128(owf_input, out));
    EXPECT_EQ(reference::owf128(default_keys(), owf_input), Bytes(out.begin(), out.end()));
    EXPECT_EQ(0u, drv->live_pids());
}

// Only the third key is changed and stored under "OwfKey3", and the simulated driver then reads
// its keys from the registry. The match with the reference over the altered set shows keys[2]
// pairs with that value name and the other three keys stay at their defaults.
TEST_F(CryptoTest, Owf128KeysAreRegistrySettings) {
    auto keys = default_keys();
    keys[2].fill(0x5A);
    dvx::util::reg_set_entry_value(dvx::platform::hkey_local_machine, dvx::util::key_dorvanix, "OwfKey3",
                                   dvx::platform::reg_binary, keys[2].data(), 16);
    cfg().owf_keys_from_registry = true;
    Block16 out{};
    ASSERT_TRUE(drv::owf128(owf_input, out));
    EXPECT_EQ(reference::owf128(keys, owf_input), Bytes(out.begin(), out.end()));
}

TEST_F(CryptoTest, FailedThirdEncryptionLeavesTheOutputUntouched) {
    // Request 1 assigns the process id; 2 to 5 are the four encryptions.
    drv->fail_request(4, sim::Fault::status(0x8080));
    // The output is filled with 0xEE so that any write from the two encryptions that succeeded
    // before the fault would show.
    Block16 out;
    out.fill(0xEE);
    EXPECT_FALSE(drv::owf128(owf_input, out));
    Block16 untouched;
    untouched.fill(0xEE);
    // Byte-for-byte equality with the 0xEE fill shows owf128 writes its output only after all four
    // encryptions succeed.
    EXPECT_EQ(untouched, out);
    // The failing status stays readable after the call, and the error sentence pairs the operation
    // name with the driver's text for the status and its hex value.
    EXPECT_EQ(0x8080u, drv::last_driver_status());
    EXPECT_EQ("OWF128 error. Dorvanix driver self test error (status = 0x8080).", error_text());
    EXPECT_EQ(3u, drv->requests(sim::QRVSEC_CRYPTO_OPERATION, sim::crypto_xdes_encrypt));  // the fourth never went
}

// The 8-byte DES key is the first half of the 16-byte extended key. The IV is zero and the mode
// argument is 0. The plaintext is two DES blocks, and the result must equal reference ECB output
// in both blocks, so mode 0 behaves as ECB here.
TEST_F(CryptoTest, CipherWrappersMatchTheReference) {
    const Bytes key16 = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const Bytes key8(key16.begin(), key16.begin() + 8);
    const Bytes plain = {'D', 'o', 'r', 'v', 'a', 'n', 'i', 'x', 'C', 'r', 'e', 'd', 'e', 'n', 't', '!'};
    const Bytes iv(8, 0);
    Bytes cipher(16), back(16);

    ASSERT_TRUE(drv::des_encrypt(plain, key8, iv, 0, cipher));
    EXPECT_EQ(reference::des_ecb(true, key8, plain), cipher);
    ASSERT_TRUE(drv::des_decrypt(cipher, key8, iv, 0, back));
    EXPECT_EQ(plain, back);

    ASSERT_TRUE(drv::extended_des_encrypt(plain, key16, iv, 0, cipher));
    EXPECT_EQ(reference::extended_des_ecb(true, key16, plain), cipher);
    ASSERT_TRUE(drv::extended_des_decrypt(cipher, key16, iv, 0, back));
    EXPECT_EQ(plain, back);

    // An 8-byte output cannot hold the 16-byte result, so des_encrypt fails with the
    // invalid-parameter Windows error. The task-memory and pid checks show that nothing taken on
    // the way stays behind.
    Bytes small(8);
    EXPECT_FALSE(drv::des_encrypt(plain, key8, iv, 0, small));
    EXPECT_EQ(dvx::platform::error_invalid_parameter, drv::last_windows_error());
    EXPECT_EQ(0u, dvx::host::task_memory_blocks());
    EXPECT_EQ(0u, drv->live_pids());
}

// Each wrapper meets two failures of the crypto-operation command. The first is a driver status,
// whose text follows the wrapper's own sentence. The second is a failed device-control send with
// Windows error 31.
TEST_F(CryptoTest, FailureTextsOfTheWrappers) {
    struct Case {
        const char* text;
        std::function<bool()> run;
    };
    const Bytes key16(16, 1), iv(8, 0), data(8, 2);
    Bytes out(16);
    const Case cases[] = {
        {"DES encryption error.", [&] { return drv::des_encrypt(data, Bytes(8, 1), iv, 0, out); }},
        {"DES decryption error.", [&] { return drv::des_decrypt(data, Bytes(8, 1), iv, 0, out); }},
        {"Extended DES encryption error.", [&] { return drv::extended_des_encrypt(data, key16, iv, 0, out); }},
        {"Extended DES decryption error.", [&] { return drv::extended_des_decrypt(data, key16, iv, 0, out); }},
        {"Generate random error.", [&] { return drv::generate_random(out); }},
    };
    for (const auto& c : cases) {
        // The fault is armed again before every call rather than once for the whole loop.
        drv->fail_command(sim::QRVSEC_CRYPTO_OPERATION, sim::Fault::status(0x8099));
        EXPECT_FALSE(c.run());
        EXPECT_EQ(std::string(c.text) + " Invalid key number (status = 0x8099).", error_text());
        drv->fail_command(sim::QRVSEC_CRYPTO_OPERATION, sim::Fault::windows_error(31));
        EXPECT_FALSE(c.run());
        // A failed send reports the text of the status field's preset, then the system text.
        const std::string preset_text = drv::driver_status_text(0xFFFFFFFF);
        // find returning 0 checks only the prefix; the system text for error 31 that follows is
        // not compared.
        EXPECT_EQ(0u, error_text().find(std::string(c.text) + " " + preset_text)) << error_text();
        // The Windows error of the failed send stays readable, even though the sentence quotes the
        // status field's preset.
        EXPECT_EQ(31u, drv::last_windows_error());
    }
}

// The driver answers the envelope with status 0 but a failed sub function, and writes nothing:
// the operation fails, reports the sub function's status, and the caller's output keeps what it
// held (never the unwritten answer buffer).
TEST_F(CryptoTest, SubFunctionFailureFailsTheOperationAndLeavesTheOutput) {
    struct Case {
        const char* text;
        std::function<bool(Bytes&)> run;
    };
    const Bytes key16(16, 1), iv(8, 0), data(16, 2);
    // The OWF128 case wraps the 16-byte vector as a fixed-extent span of 16, the form owf128
    // takes.
    const Case cases[] = {
        {"DES encryption error.", [&](Bytes& out) { return drv::des_encrypt(data, Bytes(8, 1), iv, 0, out); }},
        {"DES decryption error.", [&](Bytes& out) { return drv::des_decrypt(data, Bytes(8, 1), iv, 0, out); }},
        {"Extended DES encryption error.",
         [&](Bytes& out) { return drv::extended_des_encrypt(data, key16, iv, 0, out); }},
        {"Extended DES decryption error.",
         [&](Bytes& out) { return drv::extended_des_decrypt(data, key16, iv, 0, out); }},
        {"Generate random error.", [&](Bytes& out) { return drv::generate_random(out); }},
        {"OWF128 error.", [&](Bytes& out) { return drv::owf128(owf_input, std::span<std::uint8_t, 16>(out)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // sub_status arms the fault described above: envelope status 0, sub function status
        // 0x8094, and no answer written.
        drv->fail_command(sim::QRVSEC_CRYPTO_OPERATION, sim::Fault::sub_status(0x8094));
        Bytes out(16, 0xEE);
        EXPECT_FALSE(c.run(out));
        EXPECT_EQ(Bytes(16, 0xEE), out);
        // The send itself succeeded, so no Windows error is kept; the failing status is the sub
        // function's 0x8094.
        EXPECT_EQ(0u, drv::last_windows_error());
        EXPECT_EQ(0x8094u, drv::last_driver_status());
        // The sentence starts with the operation's text and "Sub function(0x". The hex code in
        // between is not compared, only the ") failed." and status text that follow it.
        EXPECT_EQ(0u, error_text().find(std::string(c.text) + " Sub function(0x")) << error_text();
        EXPECT_NE(std::string::npos, error_text().find(") failed. " + std::string(drv::driver_status_text(0x8094))))
            << error_text();
        // Both cleanup checks run per case, so each wrapper gives back its buffers and process id
        // on this path too.
        EXPECT_EQ(0u, dvx::host::task_memory_blocks());
        EXPECT_EQ(0u, drv->live_pids());
    }
}

// A driver that reports success in the envelope's status alone and leaves the sub-function
// status at the preset: every operation succeeds with the right answer, on both families.
TEST_F(CryptoTest, SubStatusLeftAtItsPresetIsNoFailure) {
    // The simulated driver now never writes the sub-function status, so success has to be judged
    // from the envelope status alone.
    cfg().crypto_sub_status_untouched = true;
    const Bytes key16 = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const Bytes key8(key16.begin(), key16.begin() + 8), iv(8, 0);
    const Bytes plain = {'D', 'o', 'r', 'v', 'a', 'n', 'i', 'x', 'C', 'r', 'e', 'd', 'e', 'n', 't', '!'};
    // The DES and extended DES decrypt cases take these reference ciphertexts as input, so a pass
    // also shows a round trip back to plain.
    const Bytes des_cipher = reference::des_ecb(true, key8, plain);
    const Bytes xdes_cipher = reference::extended_des_ecb(true, key16, plain);
    const Bytes owf = reference::owf128(default_keys(), owf_input);
    // One registered handle serves the three token cases. It is closed before the final memory and
    // pid checks, so those checks cover the plain family's own handles as well.
    drv::RegisteredHandle handle;
    ASSERT_TRUE(handle.open());
    const auto h = handle.get();
    const auto pid = handle.process_id();
    struct Case {
        const char* name;
        std::function<bool(Bytes&)> run;
        Bytes expected;  // empty: any answer (random)
    };
    const Case cases[] = {
        {"DES encrypt", [&](Bytes& out) { return drv::des_encrypt(plain, key8, iv, 0, out); }, des_cipher},
        {"DES decrypt", [&](Bytes& out) { return drv::des_decrypt(des_cipher, key8, iv, 0, out); }, plain},
        {"extended DES encrypt", [&](Bytes& out) { return drv::extended_des_encrypt(plain, key16, iv, 0, out); },
         xdes_cipher},
        {"extended DES decrypt",
         [&](Bytes& out) { return drv::extended_des_decrypt(xdes_cipher, key16, iv, 0, out); }, plain},
        {"random", [&](Bytes& out) { return drv::generate_random(out); }, {}},
        {"OWF128", [&](Bytes& out) { return drv::owf128(owf_input, std::span<std::uint8_t, 16>(out)); }, owf},
        {"token DES encrypt",
         [&](Bytes& out) { return drv::token_des_encrypt(h, pid, plain, key8, iv, 0, out, nullptr); }, des_cipher},
        {"token extended DES encrypt",
         [&](Bytes& out) { return drv::token_extended_des_encrypt(h, pid, plain, key16, iv, 0, out, nullptr); },
         xdes_cipher},
        {"token OWF128",
         [&](Bytes& out) {
             return drv::token_owf128(h, pid, owf_input, std::span<std::uint8_t, 16>(out), nullptr);
         },
         owf},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out(16, 0xEE);
        EXPECT_TRUE(c.run(out)) << error_text();
        // Random has no reference answer, so the only check is that the 0xEE fill was replaced.
        if (c.expected.empty()) {
            EXPECT_NE(Bytes(16, 0xEE), out);
        } else {
            EXPECT_EQ(c.expected, out);
        }
        // The status reads 0 afterwards, not the preset that the driver left in the sub-function
        // field.
        EXPECT_EQ(0u, drv::last_driver_status());
    }
    handle.close();
    EXPECT_EQ(0u, dvx::host::task_memory_blocks());
    EXPECT_EQ(0u, drv->live_pids());
}

// The debug log is enabled so the success line of get_random can be found in the log file.
TEST_F(CryptoTest, RandomFillsAtMostSixteenBytes) {
    enable_debug_log();
    std::array<std::uint8_t, 16> out;
    out.fill(0xEE);
    ASSERT_TRUE(drv::get_random(out, 8));
    // After asking for 8 bytes, bytes 8 to 15 equal zero rather than the 0xEE fill, so get_random
    // clears the rest of the 16-byte buffer.
    EXPECT_EQ((std::array<std::uint8_t, 8>{}), (std::array<std::uint8_t, 8>{out[8], out[9], out[10], out[11], out[12],
                                                                             out[13], out[14], out[15]}));
    EXPECT_NE(std::string::npos, log_text().find("Random number is generated."));
    const auto before = drv->request_count();
    // A count of 17 exceeds the 16-byte limit and is refused before any request; the unchanged
    // request_count shows this.
    EXPECT_FALSE(drv::get_random(out, 17));
    EXPECT_EQ(before, drv->request_count());
}

// The token family: same driver requests, its own statuses, and the MACs built from DES.
class TokenCryptoTest : public DriverTest {
protected:
    // The handle is opened after the base fixture installs the driver, and an ASSERT failure here
    // stops the test before its body runs.
    void SetUp() override {
        DriverTest::SetUp();
        ASSERT_TRUE(handle.open());
    }
    // The handle is closed while the machine and driver are still installed, before the base
    // tear-down removes them.
    void TearDown() override {
        handle.close();
        DriverTest::TearDown();
    }
    drv::RegisteredHandle handle;
};

TEST_F(TokenCryptoTest, Mac3IsIsoAlgorithm3) {
    const Bytes k1 = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}, k2 = {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10},
                k3 = {0x89, 0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67}, iv(8, 0);
    // The lengths cover an empty input, one full 8-byte block, a partial second block, and two
    // full blocks. Each must give an 8-byte MAC equal to reference::mac3.
    for (std::size_t length : {0u, 8u, 13u, 16u}) {
        Bytes input(length);
        // Input bytes run 0x30, 0x31, ... so every block differs.
        for (std::size_t i = 0; i < length; ++i) input[i] = static_cast<std::uint8_t>(0x30 + i);
        Bytes mac(8);
        std::uint32_t mac_length = 0;
        ASSERT_TRUE(drv::compute_mac3(handle.get(), handle.process_id(), input, k1, k2, k3, iv, mac, &mac_length));
        EXPECT_EQ(8u, mac_length);
        EXPECT_EQ(reference::mac3(input, k1, k2, k3), mac) << length;
    }
}

TEST_F(TokenCryptoTest, Owf128AndItsFailure) {
    Block16 out{};
    std::uint32_t length = 0;
    // The token form also reports the output length through its last argument: 16 here.
    ASSERT_TRUE(drv::token_owf128(handle.get(), handle.process_id(), owf_input, out, &length));
    EXPECT_EQ(16u, length);
    EXPECT_EQ(reference::owf128(default_keys(), owf_input), Bytes(out.begin(), out.end()));

    drv->fail_command(sim::QRVSEC_CRYPTO_OPERATION, sim::Fault::status(0x8080));
    EXPECT_FALSE(drv::token_owf128(handle.get(), handle.process_id(), owf_input, out, &length));
    // Unlike the plain family, the token sentence gives only the raw code after "Driver error
    // code:", with no status text.
    EXPECT_EQ("QRV OWF error. Driver error code: 0x8080", error_text());
    // The presets 1 and 0 are chosen so that token_crypto_status overwriting both fields is
    // visible: 0 and 0x8080.
    std::uint32_t windows_error = 1, status = 0;
    drv::token_crypto_status(&windows_error, &status);
    EXPECT_EQ(0u, windows_error);
    EXPECT_EQ(0x8080u, status);
}

TEST_F(TokenCryptoTest, SubFunctionFailureFailsTheOperationAndLeavesTheOutput) {
    struct Case {
        const char* text;
        std::function<bool(Bytes&, std::uint32_t*)> run;
    };
    const Bytes key8(8, 1), key16(16, 1), iv(8, 0), data(16, 2);
    const auto h = handle.get();
    const auto pid = handle.process_id();
    const Case cases[] = {
        {"DES encryption error.",
         [&](Bytes& out, std::uint32_t* n) { return drv::token_des_encrypt(h, pid, data, key8, iv, 0, out, n); }},
        {"DES decryption error.",
         [&](Bytes& out, std::uint32_t* n) { return drv::token_des_decrypt(h, pid, data, key8, iv, 0, out, n); }},
        {"Extended DES encryption error.",
         [&](Bytes& out, std::uint32_t* n) {
             return drv::token_extended_des_encrypt(h, pid, data, key16, iv, 0, out, n);
         }},
        {"Extended DES decryption error.",
         [&](Bytes& out, std::uint32_t* n) {
             return drv::token_extended_des_decrypt(h, pid, data, key16, iv, 0, out, n);
         }},
        {"QRV OWF error.",
         [&](Bytes& out, std::uint32_t* n) {
             return drv::token_owf128(h, pid, owf_input, std::span<std::uint8_t, 16>(out), n);
         }},
        {"Compute MAC error.",
         [&](Bytes& out, std::uint32_t* n) { return drv::compute_mac(h, pid, data, key8, iv, out, n); }},
        {"Compute MAC3 error.",
         [&](Bytes& out, std::uint32_t* n) { return drv::compute_mac3(h, pid, data, key8, key8, key8, iv, out, n); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        drv->fail_command(sim::QRVSEC_CRYPTO_OPERATION, sim::Fault::sub_status(0x8094));
        Bytes out(16, 0xEE);
        // The length starts at 0xEE so that any write through the length pointer on the failure
        // path would show.
        std::uint32_t length = 0xEE;
        EXPECT_FALSE(c.run(out, &length));
        EXPECT_EQ(Bytes(16, 0xEE), out);
        EXPECT_EQ(0xEEu, length);
        // The token family reports the sub function's 0x8094 in the same "Driver error code" form
        // it uses for envelope statuses.
        EXPECT_EQ(std::string(c.text) + " Driver error code: 0x8094", error_text());
        std::uint32_t windows_error = 1, status = 0;
        drv::token_crypto_status(&windows_error, &status);
        EXPECT_EQ(0u, windows_error);
        EXPECT_EQ(0x8094u, status);
        EXPECT_EQ(0u, dvx::host::task_memory_blocks());
    }
}

// Windows error 31 appears as "0x1f", so for the token MAC a failed send's Windows error takes the
// driver-code slot of the sentence.
TEST_F(TokenCryptoTest, MacFailureText) {
    drv->fail_command(sim::QRVSEC_CRYPTO_OPERATION, sim::Fault::windows_error(31));
    Bytes mac(8);
    EXPECT_FALSE(drv::compute_mac(handle.get(), handle.process_id(), Bytes(16, 1), Bytes(8, 2), Bytes(8, 0), mac,
                                  nullptr));
    EXPECT_EQ("Compute MAC error. Driver error code: 0x1f", error_text());
}

// Data-key encryption on a driver that reports AES or DES.
class DataKeyTest : public TokenCryptoTest {
protected:
    // Reads the key the simulated driver holds under drv::data_key_number; at() throws if that key
    // has been erased.
    Bytes key39() { return cfg().data_keys.at(drv::data_key_number); }
    // Sends through the fixture's registered handle with data_key_number. The driver status is
    // stored in the member status, and the option defaults to 0.
    bool encrypt(const Bytes& in, Bytes& out, std::uint32_t blocks, std::uint32_t option = 0) {
        return drv::encrypt_with_data_key(handle.get(), handle.process_id(), in, out, blocks, option,
                                          drv::data_key_number, &status);
    }
    std::uint32_t status = 0;
};

TEST_F(DataKeyTest, AesNeedsAnEvenNumberOfBlocks) {
    Bytes in(32), out(32);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<std::uint8_t>(i);
    // Blocks are counted in 8 bytes: 3 blocks is 24 bytes, not a multiple of 16, so the call is
    // refused before any AES request.
    EXPECT_FALSE(encrypt(in, out, 3));
    EXPECT_EQ("AES encryption requires data size to be multiple of 16 bytes.", error_text());
    EXPECT_EQ(0u, drv->requests(sim::QRVSEC_AES_OPERATION));

    // Four 8-byte blocks are sent as two AES blocks: exactly the 32 bytes are encrypted.
    ASSERT_TRUE(encrypt(in, out, 4));
    EXPECT_EQ(1u, drv->requests(sim::QRVSEC_AES_OPERATION));
    EXPECT_EQ(reference::aes_128(true, false, key39(), in), out);

    // Option 1 matches the reference called with its second flag set, a different result from
    // option 0. Decrypting with the same option and key restores the input.
    ASSERT_TRUE(encrypt(in, out, 4, 1));
    EXPECT_EQ(reference::aes_128(true, true, key39(), in), out);
    Bytes back(32);
    ASSERT_TRUE(drv::decrypt_with_data_key(handle.get(), handle.process_id(), out, back, 4, 1, drv::data_key_number,
                                           &status));
    EXPECT_EQ(in, back);
}

TEST_F(DataKeyTest, DesTakesTheBlockCountAsItIs) {
    // With the algorithm bits at 0x20 the driver is treated as DES. An odd count of 3 blocks, 24
    // bytes, is accepted, and the result is DES ECB under the first 8 bytes of the data key.
    cfg().supported_algorithms = 0x20;
    Bytes in(24, 0x42), out(24);
    ASSERT_TRUE(encrypt(in, out, 3));
    const Bytes key = key39();
    EXPECT_EQ(reference::des_ecb(true, std::span(key).first(8), in), out);
    EXPECT_EQ(1u, drv->requests(sim::QRVSEC_DES_OPERATION));
}

TEST_F(DataKeyTest, NoAlgorithmSendsNothing) {
    // With no algorithm bit set, no cipher is chosen and the call fails without sending either
    // kind of request.
    cfg().supported_algorithms = 0;
    Bytes in(16), out(16);
    EXPECT_FALSE(encrypt(in, out, 2));
    EXPECT_EQ(0u, drv->requests(sim::QRVSEC_AES_OPERATION) + drv->requests(sim::QRVSEC_DES_OPERATION));
}

TEST_F(DataKeyTest, DriverStatusIsHandedBack) {
    // Without the data key the simulated driver refuses. Its status comes back through the status
    // pointer, and the sentence gives it both in decimal and in hex: 0x8099 is 32921.
    cfg().data_keys.erase(drv::data_key_number);
    Bytes in(16), out(16);
    EXPECT_FALSE(encrypt(in, out, 2));
    EXPECT_EQ(0x8099u, status);
    EXPECT_EQ(0u, error_text().find("AES cryptography operation failed. return status = 32921 (0x8099)"));
}

TEST(AlgorithmBits, VariantCodes) {
    struct Case {
        std::uint32_t bits;
        drv::DataKeyCipher cipher;
        std::uint32_t code;
    };
    // When several bits are set the table expects one result: 0x1FF gives AES code 0, not the 4 of
    // 0x40 alone, and 0x3F gives DES code 24, not the 0 of 0x01. The bit 0x80 alone maps to no
    // cipher.
    const Case cases[] = {
        {0x1FF, drv::DataKeyCipher::aes, 0}, {0x40, drv::DataKeyCipher::aes, 4}, {0x3F, drv::DataKeyCipher::des, 24},
        {0x10, drv::DataKeyCipher::des, 20}, {0x08, drv::DataKeyCipher::des, 16}, {0x04, drv::DataKeyCipher::des, 8},
        {0x02, drv::DataKeyCipher::des, 4},  {0x01, drv::DataKeyCipher::des, 0},  {0x80, drv::DataKeyCipher::none, 0},
    };
    for (const auto& c : cases) {
        const auto found = drv::algorithm_from_bits(c.bits);
        EXPECT_EQ(c.cipher, found.cipher) << c.bits;
        EXPECT_EQ(c.code, found.variant) << c.bits;
    }
}

}  // namespace
}  // namespace driver_test
