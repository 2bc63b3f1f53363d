// The stored credential: its record, its size, the application-key encryption paths and the
// process-wide cache.
#include <array>
#include <string>

#include "driver/crypto/app_key_crypto.h"
#include "logon/credential_record.h"
#include "logon/logon_state.h"
#include "logon/stored_credential.h"
#include "logon_fixture.h"

namespace logon_test {
namespace {

using namespace dvx::logon;
using dvx::driver::decrypt_with_application_key;
using dvx::driver::encrypt_with_application_key;

// Fails the n-th open of the driver device from the moment it is armed; otherwise passes
// every open to the simulated driver.
class FailNthOpen : public dvx::host::Device {
public:
    FailNthOpen(std::shared_ptr<sim::SecurityDriver> inner, int n) : inner_(std::move(inner)), n_(n) {}
    std::unique_ptr<dvx::host::DeviceConnection> open(std::uint32_t* error) override {
        // With n = 3 the third open fails with error 2 and a null connection; the count goes on,
        // so the fourth and later opens reach the simulated driver again.
        if (++opens_ == n_) {
            *error = 2;
            return nullptr;
        }
        return inner_->open(error);
    }

private:
    std::shared_ptr<sim::SecurityDriver> inner_;
    int n_;
    int opens_ = 0;
};

// Buffers of 512, 256 and 256 characters, which load passes as 1024, 512 and 512 bytes.
struct Loaded {
    std::array<char16_t, 512> user{};
    std::array<char16_t, 256> password{};
    std::array<char16_t, 256> domain{};
    int result = -1;
};

// The '#' fill shows whether load_credential writes a terminator: expect_empty needs each buffer
// to start with one even when nothing is loaded.
Loaded load() {
    Loaded l;
    l.user.fill(u'#');
    l.password.fill(u'#');
    l.domain.fill(u'#');
    l.result = load_credential(l.user.data(), 1024, l.password.data(), 512, l.domain.data(), 512);
    return l;
}

class CredentialTest : public LogonTest {
protected:
    std::u16string user(const Loaded& l) { return l.user.data(); }
    std::u16string password(const Loaded& l) { return l.password.data(); }
    std::u16string domain(const Loaded& l) { return l.domain.data(); }
    void expect_empty(const Loaded& l) {
        EXPECT_EQ(0, l.result);
        EXPECT_EQ(u"", user(l));
        EXPECT_EQ(u"", password(l));
        EXPECT_EQ(u"", domain(l));
    }
    // alice, Pa55-wd and DOM make a 42-byte record, which encrypts to 128 bytes like the 32-byte
    // record of EncryptedSize.
    void expect_round_trip() {
        ASSERT_EQ(0u, save_credential(u"alice", u"Pa55-wd", u"DOM"));
        EXPECT_EQ(128u, logon_state().credential_size);
        const Loaded l = load();
        EXPECT_EQ(1, l.result);
        EXPECT_EQ(u"alice", user(l));
        EXPECT_EQ(u"Pa55-wd", password(l));
        EXPECT_EQ(u"DOM", domain(l));
        // The cache holds no text of the record in the clear.
        const auto& c = logon_state().credential;
        const Bytes plain_user = wide_bytes(u"alice");
        // Searching the first 128 bytes for alice in UTF-16 must end at begin() + 128, meaning not
        // found.
        EXPECT_EQ(c.begin() + 128, std::search(c.begin(), c.begin() + 128, plain_user.begin(), plain_user.end()));
        EXPECT_FALSE(log_has("Pa55-wd"));
    }
};

TEST(CredentialRecord, AliceRecordAndSize) {
    EXPECT_EQ(128u, encrypted_credential_size(5, 2, 3));
    std::array<std::uint8_t, 128> record{};
    record.fill(0xEE);
    ASSERT_TRUE(build_credential_record(u"alice", u"pw", u"DOM", record));
    // Each text is a 2-byte little-endian length in bytes, terminator included, then its UTF-16
    // characters and terminator: alice is 12, pw 6, DOM 8, 32 bytes in all.
    const Bytes expected_head = {12, 0, 'a', 0, 'l', 0, 'i', 0, 'c', 0, 'e', 0, 0, 0, 6, 0, 'p', 0,
                                 'w', 0, 0,  0, 8,   0, 'D', 0, 'O', 0, 'M', 0, 0, 0};
    EXPECT_EQ(expected_head, Bytes(record.begin(), record.begin() + 32));
    // The rest of the 128 bytes must be zero although the buffer was filled with EE.
    EXPECT_EQ(Bytes(96, 0), Bytes(record.begin() + 32, record.end()));
}

TEST(CredentialRecord, EncryptedSize) {
    const struct {
        std::size_t u, p, d;
        std::uint64_t e;
    } cases[] = {{0, 0, 0, 96}, {5, 2, 3, 128}, {9, 0, 0, 96}, {10, 0, 0, 128}, {8, 8, 8, 128}, {26, 0, 0, 160}, {400, 2, 150, 1184}};
    for (const auto& c : cases) EXPECT_EQ(c.e, encrypted_credential_size(c.u, c.p, c.d)) << c.u << c.p << c.d;
}

TEST(CredentialRecord, CutRecordsAreRefused) {
    std::array<std::uint8_t, 128> record{};
    ASSERT_TRUE(build_credential_record(u"alice", u"pw", u"DOM", record));
    // alice occupies bytes 0 to 13, pw 14 to 21 and DOM 22 to 31; each cut stops inside a length
    // or a text, and every refusal leaves all three outputs starting with a terminator.
    for (std::size_t size : {0u, 1u, 2u, 13u, 14u, 15u, 22u, 23u, 30u, 31u}) {
        SCOPED_TRACE(size);
        std::array<char16_t, 16> u{}, p{}, d{};
        u.fill(u'#'), p.fill(u'#'), d.fill(u'#');
        EXPECT_FALSE(read_credential_record(std::span(record).first(size), {u.data(), 32}, {p.data(), 32},
                                            {d.data(), 32}));
        EXPECT_EQ(u'\0', u[0]);
        EXPECT_EQ(u'\0', p[0]);
        EXPECT_EQ(u'\0', d[0]);
    }
    std::array<char16_t, 16> u{}, p{}, d{};
    // The 32 bytes of the three texts are enough; the zero bytes after them are not required.
    EXPECT_TRUE(read_credential_record(std::span(record).first(32), {u.data(), 32}, {p.data(), 32}, {d.data(), 32}));
    // A text that does not fit its buffer is skipped; the rest still loads.
    std::array<char16_t, 2> small{};
    // A 4-byte buffer cannot take the 12 bytes of alice.
    EXPECT_TRUE(read_credential_record(record, {small.data(), 4}, {p.data(), 32}, {d.data(), 32}));
    EXPECT_EQ(u'\0', small[0]);
    EXPECT_EQ(std::u16string(u"pw"), p.data());
    EXPECT_EQ(std::u16string(u"DOM"), d.data());
}

TEST(CredentialRecord, OverlongTextsAreRefused) {
    const std::u16string huge(credential_text_max + 1, u'x');
    // The buffer has the size encrypted_credential_size gives, so the refusal comes from the text
    // length alone.
    std::vector<std::uint8_t> out(encrypted_credential_size(huge.size(), 0, 0));
    EXPECT_FALSE(build_credential_record(huge, u"", u"", out));
}

// A newer driver keeps the application key itself: its block cipher with predefined key 3.
TEST_F(CredentialTest, NewerDriverRoundTrip) {
    expect_round_trip();
    // One cipher request for the save and one for the load; no contexts are left open.
    EXPECT_EQ(2u, drv->requests(sim::QRVSEC_BC_CIPHER));
    EXPECT_EQ(0u, drv->requests(sim::QRVSEC_CRYPTO_OPERATION));
    EXPECT_EQ(0u, drv->live_contexts());
}

TEST_F(CredentialTest, NewerDriverFailureCachesNothing) {
    drv->fail_command(sim::QRVSEC_BC_CIPHER, sim::Fault::status(0x8080, true));
    EXPECT_NE(0u, save_credential(u"alice", u"pw", u"DOM"));
    EXPECT_EQ(0u, logon_state().credential_size);
    EXPECT_EQ(0u, drv->requests(sim::QRVSEC_CRYPTO_OPERATION));  // no other path was tried
    EXPECT_TRUE(log_has("Encryption using application key failed."));
}

TEST_F(CredentialTest, OlderDriverRoundTrip) {
    cfg().driver_generation = 4;
    expect_round_trip();
    EXPECT_TRUE(log_has("Encrypt data using extended DES (size: 128)"));
    EXPECT_TRUE(log_has("Decrypt data using extended DES"));
}

// The older Bastion driver takes the AES path: two requests, one per direction, with live_pids
// back at 0.
TEST_F(CredentialTest, OlderBastionDriverRoundTripWithTheDataKey) {
    use("Bastion", 4);
    expect_round_trip();
    EXPECT_EQ(2u, drv->requests(sim::QRVSEC_AES_OPERATION));
    EXPECT_EQ(0u, drv->live_pids());
}

TEST_F(CredentialTest, EncryptionFailureCachesNothing) {
    cfg().driver_generation = 4;
    // The first save succeeds, so the failing second one must also drop alice from the cache.
    ASSERT_EQ(0u, save_credential(u"alice", u"pw", u"DOM"));
    drv->fail_sub_function(sim::QRVSEC_CRYPTO_OPERATION, sim::crypto_xdes_encrypt, sim::Fault::status(0x8080));
    EXPECT_NE(0u, save_credential(u"bob", u"secret", u"DOM"));
    EXPECT_EQ(0u, logon_state().credential_size);
    EXPECT_TRUE(log_has("Encryption using application key failed."));
    expect_empty(load());
}

TEST_F(CredentialTest, KeyInformationFailureCachesNothing) {
    cfg().driver_generation = 4;
    drv->fail_command(sim::QRVSEC_GET_DATA_BY_TAG, sim::Fault::status(0x8094, true));
    EXPECT_NE(0u, save_credential(u"alice", u"pw", u"DOM"));
    EXPECT_EQ(0u, logon_state().credential_size);
}

TEST_F(CredentialTest, DataKeyDriverThatCannotBeOpenedEncryptsNothing) {
    use("Roamer", 4);
    // Opens: the user-id probe, the platform name, then the data-key handle.
    dvx::host::machine().register_device(sim::device_name, std::make_shared<FailNthOpen>(drv, 3));
    // out starts as 55 bytes and must come back all zero, with no AES request made, when the
    // data-key handle cannot be opened.
    std::array<std::uint8_t, 32> data{}, out{};
    data.fill(0x77);
    out.fill(0x55);
    EXPECT_NE(0u, encrypt_with_application_key(data.data(), 32, out.data(), 32));
    EXPECT_EQ(Bytes(32, 0), Bytes(out.begin(), out.end()));
    EXPECT_EQ(0u, drv->requests(sim::QRVSEC_AES_OPERATION));
}

TEST_F(CredentialTest, DataKeyFailureIsLogged) {
    use("Bastion", 4);
    drv->fail_command(sim::QRVSEC_AES_OPERATION, sim::Fault::status(0x8099));
    EXPECT_NE(0u, save_credential(u"alice", u"pw", u"DOM"));
    EXPECT_EQ(0u, logon_state().credential_size);
    EXPECT_TRUE(log_has("Number of block: 16"));
}

TEST_F(CredentialTest, WithoutTheDriverNothingIsCached) {
    cfg().driver_generation = 4;
    ASSERT_EQ(0u, save_credential(u"alice", u"pw", u"DOM"));
    dvx::driver::reset_driver_state();  // the shared handle is closed
    // Without the device the second save fails and drops the earlier alice record as well.
    dvx::host::machine().unregister_device(sim::device_name);
    EXPECT_NE(0u, save_credential(u"bob", u"pw2", u"DOM"));
    EXPECT_TRUE(log_has("Credential cannot be saved because the Security Device Driver is unavailable."));
    EXPECT_EQ(0u, logon_state().credential_size);
}

TEST_F(CredentialTest, RecordCutAt1024BytesNoLongerLoads) {
    cfg().driver_generation = 4;
    // 400, 2 and 150 characters need 1184 bytes (see EncryptedSize); the save still reports
    // success but keeps only the first 1024, which no longer decrypt.
    const std::u16string long_user(400, u'u'), long_domain(150, u'd');
    ASSERT_EQ(0u, save_credential(long_user.c_str(), u"pw", long_domain.c_str()));
    EXPECT_TRUE(log_has("Credential information is too long to be cached (1184 Bytes). Allocated space: 1024 Bytes"));
    EXPECT_EQ(1024u, logon_state().credential_size);
    expect_empty(load());
    EXPECT_TRUE(log_has("Wrong application key is used for decryption."));
}

TEST_F(CredentialTest, WrongApplicationKeyLoadsNothing) {
    for (int generation : {5, 4}) {
        SCOPED_TRACE(generation);
        use("Software", generation);
        ASSERT_EQ(0u, save_credential(u"alice", u"pw", u"DOM"));
        // Changing the application key after the save makes the cached record unreadable on both
        // generations.
        cfg().application_key.fill(0x42);
        expect_empty(load());
    }
}

TEST_F(CredentialTest, EmptyCacheLoadsNothing) {
    expect_empty(load());
    EXPECT_TRUE(log_has("Credential data size: 0"));
}

TEST_F(CredentialTest, SizeRulesOfTheApplicationKeyEncryption) {
    std::array<std::uint8_t, 24> data{}, out{};
    // 20 and 12 are not multiples of 8 and give 87; 24 bytes into 16 give 8; the driver sees none
    // of the three calls.
    EXPECT_EQ(87u, encrypt_with_application_key(data.data(), 20, out.data(), 24));
    EXPECT_TRUE(log_has("Data size has to be multiple of 8."));
    EXPECT_EQ(87u, decrypt_with_application_key(data.data(), 12, out.data(), 24));
    EXPECT_TRUE(log_has("Encrypted data size has to be multiple of 8."));
    EXPECT_EQ(8u, encrypt_with_application_key(data.data(), 24, out.data(), 16));
    EXPECT_TRUE(log_has("Not enough memory to store encrypted data. 24 bytes required. 16 bytes available."));
    EXPECT_EQ(0u, drv->requests(sim::QRVSEC_CRYPTO_OPERATION));
}

TEST_F(CredentialTest, ResetWipesTheCache) {
    cfg().driver_generation = 4;
    ASSERT_EQ(0u, save_credential(u"alice", u"pw", u"DOM"));
    reset_logon_state();
    EXPECT_EQ(0u, logon_state().credential_size);
    const auto& c = logon_state().credential;
    // The whole buffer is zeroed, not only the size reset.
    EXPECT_TRUE(std::all_of(c.begin(), c.end(), [](std::uint8_t b) { return b == 0; }));
}

}  // namespace
}  // namespace logon_test
