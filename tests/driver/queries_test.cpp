// Queries of the pre-boot user, the machine and the token.
#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <string>

#include "driver/transport/channel.h"
#include "driver/exports/exports.h"
#include "driver/transport/low_level.h"
#include "driver/queries/queries.h"
#include "driver/transport/status_text.h"
#include "driver_fixture.h"
#include "platform/device.h"
#include "platform/process.h"

namespace driver_test {
namespace {

namespace drv = dvx::driver;
using Key16 = std::array<std::uint8_t, 16>;
using Key24 = std::array<std::uint8_t, 24>;

using QueriesTest = DriverTest;

TEST_F(QueriesTest, UserIdOfSixteenCharactersKeepsItsTerminator) {
    cfg().user_id = "abcdefghijklmnop";
    char user_id[17];
    // The 17-byte buffer is filled with 'x' first, so the only NUL that can end the string is one
    // written by get_user_id; the STREQ then proves that all 16 characters are copied and the
    // terminator lands at index 16.
    std::memset(user_id, 'x', sizeof user_id);
    EXPECT_EQ(0u, drv::get_user_id(user_id));
    EXPECT_STREQ("abcdefghijklmnop", user_id);
    // A successful query also leaves the last driver status at 0.
    EXPECT_EQ(0u, drv::last_driver_status());
}

TEST_F(QueriesTest, LogonVerifierFillsOnlyTheOutputsAskedFor) {
    Key16 key{};
    // With the user and verifier pointers null, only the third output is written, and it must
    // equal the configured application key.
    EXPECT_EQ(0u, dvx_get_logon_verifier(nullptr, nullptr, key.data()));
    EXPECT_EQ(cfg().application_key, key);

    Key16 user{}, verifier{};
    EXPECT_EQ(0u, dvx_get_logon_verifier(user.data(), verifier.data(), nullptr));
    // Comparing 6 bytes takes in the NUL after "alice", so the user output holds exactly that name
    // and its terminator.
    EXPECT_EQ(0, std::memcmp("alice", user.data(), 6));
    // The verifier is checked against the value the simulated driver reports, not against a
    // literal.
    EXPECT_EQ(drv->logon_verifier(), verifier);
}

TEST_F(QueriesTest, KeysByTagAreUnwrappedWithTheApplicationKey) {
    Key24 k1{}, k2{}, k3{};
    // get_certificate_user_keys reads tag 0x78CE, so its three 24-byte outputs must match that
    // tag's configured keys in order.
    EXPECT_EQ(0u, get_certificate_user_keys(k1.data(), k2.data(), k3.data()));
    const auto& expected = cfg().keys_by_tag.at(0x78CE);
    EXPECT_EQ(expected[0], k1);
    EXPECT_EQ(expected[1], k2);
    EXPECT_EQ(expected[2], k3);

    // A null middle pointer skips only that output, while the first and third outputs are still
    // filled for tag 0x79CE.
    EXPECT_EQ(0u, get_user_keys_by_tag(0x79CE, k1.data(), nullptr, k3.data()));
    EXPECT_EQ(cfg().keys_by_tag.at(0x79CE)[0], k1);
    EXPECT_EQ(cfg().keys_by_tag.at(0x79CE)[2], k3);
}

// A failed keys query fails the call: nothing is unwrapped, the outputs stay zero and the
// query's status stays visible to the caller.
TEST_F(QueriesTest, FailedKeysQueryFailsTheCall) {
    // Each status is injected at the same request, so every one of them fails the keys query and
    // nothing else.
    const std::uint32_t statuses[] = {0x8094, 0x8084, 0x8093};
    for (std::uint32_t status : statuses) {
        SCOPED_TRACE(status);
        // Requests: assign, then the key information (assign, query, release), then the keys query.
        drv->fail_request(drv->request_count() + 5, sim::Fault::status(status));
        Key24 k1, k2, k3;
        // The outputs start as 0xEE, so the later zero checks prove that the call clears them on
        // failure instead of leaving them untouched.
        k1.fill(0xEE), k2.fill(0xEE), k3.fill(0xEE);
        // The decrypt count is taken before the call; an unchanged count afterwards shows that no
        // unwrapping was attempted.
        const auto decrypts = drv->requests(sim::QRVSEC_CRYPTO_OPERATION, sim::crypto_xdes_decrypt);
        EXPECT_EQ(status, get_user_keys_by_tag(0x78CE, k1.data(), k2.data(), k3.data()));
        EXPECT_EQ(Key24{}, k1);
        EXPECT_EQ(Key24{}, k2);
        EXPECT_EQ(Key24{}, k3);
        EXPECT_EQ(decrypts, drv->requests(sim::QRVSEC_CRYPTO_OPERATION, sim::crypto_xdes_decrypt));
        EXPECT_EQ(status, drv::last_driver_status());
        // The error text is the fixed sentence followed by the driver's own text for the same
        // status.
        EXPECT_EQ(std::string("Get user keys failed. ") + drv::driver_status_text(status), error_text());
        EXPECT_EQ(0u, drv->live_pids());
    }
}

// Every user-data query answers 0x8094 with the driver's explanation when nobody logged on
// before Windows started, and leaves its outputs zeroed.
TEST_F(QueriesTest, NoPreBootLogonGivesTheNotAvailableStatus) {
    cfg().preboot_logon = false;
    const std::string text_8094 = drv::driver_status_text(0x8094);
    // Each case puts one query behind a common signature that takes a single buffer, so the loop
    // can run all three the same way.
    struct Case {
        const char* name;
        std::function<std::uint32_t(std::uint8_t*)> run;
        const char* prefix;
    };
    // The outputs are placed at offsets into one buffer: the logon verifier uses 0, 16 and 32 for
    // its 16-byte outputs, and the keys query uses 0, 24 and 48 for its 24-byte outputs, which is
    // why the buffer has 72 bytes.
    const Case cases[] = {
        {"get_user_id",
         [](std::uint8_t* out) { return drv::get_user_id(std::span<char, 17>(reinterpret_cast<char*>(out), 17)); },
         "Get user id failed. "},
        {"dvx_get_logon_verifier", [](std::uint8_t* out) { return dvx_get_logon_verifier(out, out + 16, out + 32); },
         "Get Dorvanix key information failed. "},
        {"get_user_keys_by_tag", [](std::uint8_t* out) { return get_user_keys_by_tag(0x78CE, out, out + 24, out + 48); },
         "Get Dorvanix key information failed. "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::array<std::uint8_t, 72> out;
        // The 0xEE fill makes the zero check on out[0] meaningful.
        out.fill(0xEE);
        EXPECT_EQ(0x8094u, c.run(out.data()));
        // The logon verifier and the keys query report with the same "Get Dorvanix key information
        // failed." prefix; only get_user_id has its own.
        EXPECT_EQ(std::string(c.prefix) + text_8094, error_text());
        EXPECT_EQ(0u, out[0]);
    }
}

TEST_F(QueriesTest, PolicyWordsAndTheirFailure) {
    // Bit 20 is set so the second word can be told apart from its default.
    cfg().policy_word1 = 1u << 20;
    std::array<std::uint32_t, 2> words{7, 7};
    EXPECT_TRUE(drv::get_policy(words));
    // With this configuration the first word comes back as 0x40, and the second echoes
    // policy_word1.
    EXPECT_EQ(0x40u, words[0]);
    EXPECT_EQ(1u << 20, words[1]);

    // Failing the get-data-by-tag command makes get_policy return false.
    drv->fail_command(sim::QRVSEC_GET_DATA_BY_TAG, sim::Fault::status(0x8084));
    words = {7, 7};
    EXPECT_FALSE(drv::get_policy(words));
    // Unlike the keys query, a failed policy query leaves its outputs as they were, still 7 and 7.
    EXPECT_EQ((std::array<std::uint32_t, 2>{7, 7}), words);
    // The failure message carries the status in parentheses as "(status = 0x...)".
    EXPECT_EQ("Get policy failed (status = 0x8084).", error_text());
}

TEST_F(QueriesTest, PlatformNameAndItsFailures) {
    cfg().platform_name = "E-Tessera";
    EXPECT_STREQ("E-Tessera", drv::get_platform_name());
    // Read once per process: the name is kept and not asked again.
    const auto asked = drv->request_count();
    EXPECT_STREQ("E-Tessera", drv::get_platform_name());
    EXPECT_EQ(asked, drv->request_count());

    // A failed query keeps nothing: each call asks again.
    drv::reset_driver_state();
    drv->fail_command(sim::QRVSEC_GET_PLATFORM_NAME, sim::Fault::status(0x8084));
    // On failure the function returns an empty string rather than null, so STREQ can compare it.
    EXPECT_STREQ("", drv::get_platform_name());
    EXPECT_EQ("Get Dorvanix platform type failed (status = 0x8084).", error_text());

    // Opening the device fails this time, so the call never reaches the platform-name command.
    drv->fail_open(2);
    EXPECT_STREQ("", drv::get_platform_name());
    // find() returning 0 checks that the install hint starts the error text; more text may follow
    // it.
    EXPECT_EQ(0u, error_text().find("Unable to access Dorvanix driver. Please make sure that Dorvanix driver has been "
                                    "installed."));
}

TEST_F(QueriesTest, CasePredicatesFollowTheDriver) {
    struct Case {
        std::uint32_t direction, user_id, password;
        std::array<bool, 4> expected;  // password lower, password upper, user id lower, user id upper
    };
    // Traced cases: direction 0 with the password flag gives password-lower; direction 1 gives
    // password-upper; the user-id flag with direction 0 gives user-id-lower; both flags with
    // direction 1 give both upper; no flags give all false whatever the direction.
    const Case cases[] = {
        {0, 0, 1, {true, false, false, false}},
        {1, 0, 1, {false, true, false, false}},
        {0, 1, 0, {false, false, true, false}},
        {1, 1, 1, {false, true, false, true}},
        {1, 0, 0, {false, false, false, false}},
    };
    for (const auto& c : cases) {
        cfg().case_direction = c.direction;
        cfg().case_user_id = c.user_id;
        cfg().case_password = c.password;
        const std::array<bool, 4> actual = {drv::password_to_lower(), drv::password_to_upper(),
                                            drv::user_id_to_lower(), drv::user_id_to_upper()};
        EXPECT_EQ(c.expected, actual) << c.direction << c.user_id << c.password;
    }
    // While the driver answers the case query, none of the four predicates reads the boot data.
    EXPECT_EQ(0u, drv->requests(sim::QRVSEC_READ_BOOT_DATA));
}

// Without a user id the rule byte 213 of the boot configuration sector decides.
TEST_F(QueriesTest, CasePredicatesFallBackToByte213) {
    // With no pre-boot logon there is no user id, which sends the predicates to the boot
    // configuration sector.
    cfg().preboot_logon = false;
    cfg().case_password = 1;  // would say "lower" if it were asked
    struct Case {
        std::uint8_t rules;
        std::array<bool, 4> expected;
    };
    // As these cases show, 0x01 means password-lower, 0x10 password-upper, 0x20 user-id-lower and
    // 0x40 user-id-upper; the extra bits in 0x09, 0x12 and 0x84 change nothing.
    const Case cases[] = {
        {0x09, {true, false, false, false}}, {0x01, {true, false, false, false}},
        {0x12, {false, true, false, false}}, {0x10, {false, true, false, false}},
        {0x20, {false, false, true, false}}, {0x40, {false, false, false, true}},
        {0x84, {false, false, false, false}},
    };
    for (const auto& c : cases) {
        // The byte is written into the simulated sector, and the reload that follows is needed
        // because the driver keeps the copy it loaded earlier.
        sim::boot_configuration_sector(cfg())[213] = c.rules;
        drv::reload_boot_configuration_sector();
        const std::array<bool, 4> actual = {drv::password_to_lower(), drv::password_to_upper(),
                                            drv::user_id_to_lower(), drv::user_id_to_upper()};
        EXPECT_EQ(c.expected, actual) << int(c.rules);
    }
    // In the fallback path the case-conversion command is never sent.
    EXPECT_EQ(0u, drv->requests(sim::QRVSEC_GET_CASE_CONVERSION));
}

TEST_F(QueriesTest, FailedCaseQueryIsLoggedAndFallsBack) {
    sim::boot_configuration_sector(cfg())[213] = 0x40;
    // The case query fails, yet the predicate still answers from byte 213, whose 0x40 means
    // user-id-upper.
    drv->fail_command(sim::QRVSEC_GET_CASE_CONVERSION, sim::Fault::status(0x8080, true));
    EXPECT_TRUE(drv::user_id_to_upper());
    // Both failure sentences, the case-status one and the machine-conversion one, are written to
    // the log in that order.
    EXPECT_NE(std::string::npos, log_text().find("Get case sensitive status failed. Dorvanix driver self test error "
                                                 "(status = 0x8080). Get machine case conversion failed. (status = "
                                                 "0x8080)."));
}

TEST_F(QueriesTest, PasswordVerification) {
    EXPECT_EQ(0u, drv::verify_password("Secret12"));
    // The password check is case-sensitive: the lower-case variant gets the wrong-password status.
    EXPECT_EQ(sim::status::wrong_password, drv::verify_password("secret12"));
    // The error text shows that status in hex, as 0xc000006a.
    EXPECT_EQ("Verify password failed. (status = 0xc000006a).", error_text());

    // The driver state is reset before pre-boot logon is turned off, so nothing from the first
    // half is reused.
    drv::reset_driver_state();
    cfg().preboot_logon = false;
    EXPECT_EQ(0x8094u, drv::verify_password("Secret12"));
    // Without pre-boot logon, verification fails at the user-id step with 0x8094, and the "Get
    // user id failed." sentence appears twice.
    EXPECT_EQ(0u, error_text().find("Get user id failed. Get user id failed. Dorvanix driver cannot return"));
    // The failure path leaves no device handle open.
    EXPECT_EQ(0u, drv->open_handles());
}

TEST_F(QueriesTest, OemVersionComesFromTheBootConfigurationSector) {
    EXPECT_EQ(1u, read_oem_version());
    // Byte 106 of the boot configuration sector holds the OEM version.
    sim::boot_configuration_sector(cfg())[106] = 3;
    EXPECT_EQ(1u, read_oem_version());  // loaded once
    // Only after a reload does the changed byte show.
    drv::reload_boot_configuration_sector();
    EXPECT_EQ(3u, read_oem_version());
}

class FingerprintTest : public DriverTest {
protected:
    sim::Config config() const override { return sim::demo_config("BIO"); }
};

TEST_F(FingerprintTest, SizeQueryAndShortBuffer) {
    enable_debug_log();
    const std::uint32_t needed = static_cast<std::uint32_t>(cfg().fingerprint_data.size());
    std::uint32_t size = 0;
    // A null buffer is a size query: it returns 0xC0000023 and writes the needed length into size.
    EXPECT_EQ(0xC0000023u, drv::load_fingerprint_data(nullptr, &size));
    EXPECT_EQ(needed, size);

    // A buffer one byte short gets the same status and the needed size, and its contents stay
    // zero.
    Bytes buffer(needed - 1, 0);
    size = static_cast<std::uint32_t>(buffer.size());
    EXPECT_EQ(0xC0000023u, drv::load_fingerprint_data(buffer.data(), &size));
    EXPECT_EQ(needed, size);
    EXPECT_EQ(Bytes(needed - 1, 0), buffer);
    // This status does not produce the debug status line that other statuses do.
    EXPECT_EQ(std::string::npos, log_text().find("Load fingerprint data qrvsec_status"));

    // A buffer 10 bytes larger is accepted; size is cut down to the real length, and only that
    // many bytes are compared.
    buffer.assign(needed + 10, 0);
    size = static_cast<std::uint32_t>(buffer.size());
    EXPECT_EQ(0u, drv::load_fingerprint_data(buffer.data(), &size));
    EXPECT_EQ(needed, size);
    EXPECT_TRUE(std::equal(cfg().fingerprint_data.begin(), cfg().fingerprint_data.end(), buffer.begin()));
    EXPECT_NE(std::string::npos, log_text().find("Fingerprint data is successfully loaded by driver."));
}

TEST_F(FingerprintTest, OtherStatusesWriteTheDebugLine) {
    enable_debug_log();
    // A driver status other than the short-buffer one writes the debug line with its value.
    drv->fail_command(sim::QRVSEC_LOAD_FINGERPRINT_DATA, sim::Fault::status(0x8094));
    Bytes buffer(16);
    std::uint32_t size = 16;
    EXPECT_EQ(0x8094u, drv::load_fingerprint_data(buffer.data(), &size));
    EXPECT_NE(std::string::npos, log_text().find("Load fingerprint data qrvsec_status: 0x8094"));
    // The error text starts with the driver's explanation of 0x8094.
    EXPECT_EQ(0u, error_text().find("Dorvanix driver cannot return the requested data"));
}

// A failed send is a support case: it reaches the log with debug logging off.
TEST_F(FingerprintTest, FailedSendIsLoggedWithoutDebug) {
    drv->fail_command(sim::QRVSEC_LOAD_FINGERPRINT_DATA, sim::Fault::windows_error(31));
    Bytes buffer(16);
    std::uint32_t size = 16;
    // The Windows error from the failed send is returned unchanged as the result.
    EXPECT_EQ(31u, drv::load_fingerprint_data(buffer.data(), &size));
    EXPECT_EQ(0u, error_text().find("Load fingerprint data failed."));
    // The whole error text also appears in the log.
    EXPECT_NE(std::string::npos, log_text().find(error_text()));
}

// The token editions' low-level queries on a handle the test holds.
class TokenQueriesTest : public DriverTest {
protected:
    // The handle is opened after DriverTest::SetUp and closed before DriverTest::TearDown, so it
    // exists only inside the base fixture's lifetime.
    void SetUp() override {
        DriverTest::SetUp();
        handle = dvx::platform::device_open(sim::device_name);
    }
    void TearDown() override {
        dvx::platform::device_close(handle);
        DriverTest::TearDown();
    }
    sim::Config config() const override { return sim::demo_config("Bastion"); }
    dvx::platform::Handle handle = dvx::platform::invalid_handle;
};

TEST_F(TokenQueriesTest, SimpleQueries) {
    // policy starts at 9 so that reading back 0 proves it was written.
    std::uint32_t card = 0, mode = 0, policy = 9;
    EXPECT_TRUE(drv::get_smart_card_status(handle, &card));
    EXPECT_EQ(1u, card);
    EXPECT_TRUE(drv::get_authentication_mode(handle, &mode));
    EXPECT_EQ(cfg().authentication_mode, mode);
    EXPECT_TRUE(drv::report_active_policy(handle, drv::policy_disable_screen_lock, &policy));
    EXPECT_EQ(0u, policy);

    std::array<std::uint8_t, 8> first{}, second{};
    // The serial number comes back in two 8-byte halves: the first holds bytes 0 to 7 of the
    // configured number and the second holds bytes 8 to 15.
    EXPECT_TRUE(drv::get_serial_number(handle, first.data(), second.data()));
    EXPECT_TRUE(std::equal(first.begin(), first.end(), cfg().serial_number.begin()));
    EXPECT_TRUE(std::equal(second.begin(), second.end(), cfg().serial_number.begin() + 8));

    char user_id[16];
    EXPECT_TRUE(drv::get_user_id_by_token(handle, user_id));
    // The token's user id fits the 16-byte buffer, and the 6-byte compare includes its terminator.
    EXPECT_EQ(0, std::memcmp("alice\0", user_id, 6));
    EXPECT_EQ(0u, drv->live_pids());
}

TEST_F(TokenQueriesTest, FailedQueryPutsItsSentenceInFront) {
    // Only the user-id sub-function of the low-level command fails, with sub-status 0x8094.
    drv->fail_sub_function(sim::QRVSEC_LOW_LEVEL_COMMAND, drv::sub_user_id, sim::Fault::sub_status(0x8094));
    char user_id[16];
    std::memset(user_id, 'x', sizeof user_id);
    EXPECT_FALSE(drv::get_user_id_by_token(handle, user_id));
    // The buffer was filled with 'x', so these zeros show that the output is cleared on failure.
    EXPECT_EQ(0, std::memcmp("\0\0\0\0", user_id, 4));
    // The status appears in decimal and in hex, 32916 being 0x8000 (32768) plus 0x94 (148), and
    // the "Get User-ID failed." sentence comes before the low-level text.
    EXPECT_EQ(0u, error_text().find("Get User-ID failed. return status = 32916 (0x8094) Low level command failed."));
}

TEST_F(TokenQueriesTest, SsoDataRoundTrip) {
    Bytes data(100);
    // Byte i is i*7 truncated to 8 bits (for example, i = 40 gives 280, which stores 24), so the
    // pattern is not a plain counter.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
    // The write gets a copy, so the comparison against data does not depend on the write leaving
    // its buffer unchanged.
    Bytes copy = data;
    EXPECT_TRUE(drv::access_sso_data(handle, drv::sso_operation_write, 0, copy.data(), 100));
    Bytes read(100, 0);
    EXPECT_TRUE(drv::access_sso_data(handle, drv::sso_operation_read, 0, read.data(), 100));
    EXPECT_EQ(data, read);
}

TEST_F(TokenQueriesTest, SsoDataBeyond1024BytesFailsBeforeAnythingIsSent) {
    // 1025 is one byte above the 1024-byte limit that the error text names.
    Bytes data(1025);
    const auto before = drv->request_count();
    EXPECT_FALSE(drv::access_sso_data(handle, drv::sso_operation_read, 0, data.data(), 1025));
    // The size check rejects the call before any request reaches the driver.
    EXPECT_EQ(before, drv->request_count());
    std::uint32_t windows_error = 0;
    drv::get_low_level_status(&windows_error, nullptr, nullptr);
    // The same error 8 is stored both in the low-level status and in the platform's last error.
    EXPECT_EQ(8u, windows_error);
    EXPECT_EQ(8u, dvx::platform::last_error());
    EXPECT_EQ("Not enough internal buffer to store Single Sign On data. Maximum internal buffer: 1024 Bytes. "
              "Requested size: 1025",
              error_text());
}

TEST_F(TokenQueriesTest, ReAuthentication) {
    std::uint32_t status = 9;
    EXPECT_TRUE(drv::re_authenticate(handle, "Secret12", &status));
    EXPECT_EQ(0u, status);
    // A wrong password still returns true; the token's verdict arrives through status instead.
    EXPECT_TRUE(drv::re_authenticate(handle, "wrong", &status));
    EXPECT_EQ(sim::status::token_wrong_password, status);

    const auto before = drv->request_count();
    // A 17-character password is rejected before sending, and status is set to 0xFFFFFFFF.
    EXPECT_FALSE(drv::re_authenticate(handle, "12345678901234567", &status));
    EXPECT_EQ(0xFFFFFFFFu, status);
    EXPECT_FALSE(drv::re_authenticate(handle, "Secret12", nullptr));
    // Neither rejected call sends a request.
    EXPECT_EQ(before, drv->request_count());
    // Both sentences are in the error text, the null-pointer one before the password-length one.
    EXPECT_EQ(0u, error_text().find("Re-authentication failed. Status pointer may not be NULL. Password is too long"));
}

}  // namespace
}  // namespace driver_test
