// Changing the pre-boot password through the simulated driver: both request generations, the
// token's change, the change strategy and record, and what faults leave behind.
#include <array>
#include <functional>
#include <string>

#include "diag/catalogue.h"
#include "driver/queries/boot_config.h"
#include "driver/transport/channel.h"
#include "driver/queries/machine_queries.h"
#include "driver/password/password_change.h"
#include "driver/password/password_rules.h"
#include "driver_fixture.h"
#include "platform/host/machine.h"

namespace driver_test {
namespace {

namespace drv = dvx::driver;

// Drives pre-boot password changes through the simulated driver and checks the returned values,
// the stored password, error and log texts, and that nothing stays open. Change gathers every
// output of one call, and change_v5 and change_v4 fill it for the two request generations. The
// DriverTest fixtures give each test its own world, with config() overridden for generation 4 and
// for the token platform. The fault table builds its own worlds with fresh_world and rebuilds one
// before every injected fault.
constexpr std::uint32_t wrong_password = 0xC000006A;

// Every output of one change request.
struct Change {
    // Each output starts as 0xDEAD, so an output the call never writes stays visible as 0xDEAD, as
    // the missing-driver test checks.
    std::uint32_t result = 0xDEAD, result1 = 0xDEAD, result2 = 0xDEAD, status = 0xDEAD, error = 0xDEAD;
};

Change change_v5(const char* user, const char* old_password, const char* new_password) {
    Change c;
    c.result = drv::change_password_v5(user, old_password, new_password, &c.result1, &c.result2, &c.status, &c.error);
    return c;
}

Change change_v4(const char* user, const char* old_password, const char* new_password) {
    Change c;
    c.result = drv::change_password_v4(user, old_password, new_password, &c.result1, &c.result2, &c.status, &c.error);
    return c;
}

// Unlike the handle test, this checks driver-side counts and buffer addresses only, not device
// handles or task memory.
void expect_nothing_left(const sim::SecurityDriver& driver) {
    EXPECT_EQ(0u, driver.open_handles());
    EXPECT_EQ(0u, driver.live_pids());
    EXPECT_EQ(0u, driver.held_locks());
    EXPECT_EQ(0u, driver.open_disks());
    EXPECT_EQ(0u, dvx::host::live_buffer_addresses());
}

using PasswordChangeTest = DriverTest;

// The 40-character password is cut to its first 32 characters: the stored password and the one
// that verifies are exactly that prefix, and the old password now gets wrong_password.
TEST_F(PasswordChangeTest, Generation5SendsTheFirst32CharactersAndTheNewPasswordVerifies) {
    const std::string new_password = "0123456789abcdefghijABCDEFGHIJklmnopqrst";  // 40 characters
    ASSERT_EQ(40u, new_password.size());
    const Change c = change_v5("alice", "Secret12", new_password.c_str());
    EXPECT_EQ(0u, c.result);
    EXPECT_EQ(0u, c.status);
    EXPECT_EQ(0u, c.error);
    EXPECT_EQ(0u, c.result1);
    EXPECT_EQ(0u, c.result2);
    EXPECT_EQ(new_password.substr(0, 32), cfg().password);
    EXPECT_EQ(0u, drv::verify_password(new_password.substr(0, 32).c_str()));
    EXPECT_EQ(wrong_password, drv::verify_password("Secret12"));
    // Exactly one generation 5 change request reaches the driver for the whole change.
    EXPECT_EQ(1u, drv->requests(sim::QRVSEC_CHANGE_PASSWORD));
    EXPECT_NE(std::string::npos, log_text().find("Change Dorvanix password for version 5 onwards."));
    expect_nothing_left(*drv);
}

// The request itself went through, so error stays 0 while result and status both carry the
// driver's status, and the stored password is untouched.
TEST_F(PasswordChangeTest, WrongOldPasswordFailsWithTheDriverStatus) {
    const Change c = change_v5("alice", "Wrong999", "NewPass9");
    EXPECT_EQ(wrong_password, c.result);
    EXPECT_EQ(wrong_password, c.status);
    EXPECT_EQ(0u, c.error);
    const std::string line = "Change password failed (status = 0xC000006A).";
    // rfind with position 0 returns 0 only when the error text begins with line, which makes this
    // a prefix check.
    EXPECT_EQ(0u, error_text().rfind(line, 0));
    EXPECT_NE(std::string::npos, log_text().find(line));
    EXPECT_EQ("Secret12", cfg().password);
    EXPECT_EQ(0u, drv::verify_password("Secret12"));
    expect_nothing_left(*drv);
}

// A password shorter than min_password_length 8 gives 0xE0000004 with the limit in result1.
// Reusing the old password gives 0xE0000005, whose error text is the line plus the simulator's
// message for that status. Change strategy 0x02 refuses with 0x8081.
TEST_F(PasswordChangeTest, DriverRulesComeBackWithTheirResultValues) {
    cfg().min_password_length = 8;
    const Change short_one = change_v5("alice", "Secret12", "abc");
    EXPECT_EQ(0xE0000004u, short_one.result);
    EXPECT_EQ(8u, short_one.result1);  // the violated limit
    EXPECT_EQ(0xE0000005u, change_v5("alice", "Secret12", "Secret12").result);
    // The driver's own message for the status follows the status.
    const std::string line = "Change password failed (status = 0xE0000005). " + sim::message_table().at(0xE0000005);
    EXPECT_EQ(line, error_text());
    EXPECT_NE(std::string::npos, log_text().find(line));
    cfg().change_strategy = 0x02;
    EXPECT_EQ(0x8081u, change_v5("alice", "Secret12", "NewPass9").result);
    EXPECT_EQ("Secret12", cfg().password);
}

TEST_F(PasswordChangeTest, DriverConvertsCaseAsItSays) {
    // With these two settings the driver stores newPass9 as NEWPASS9, so the product keeps the
    // driver's conversion.
    cfg().case_direction = 1;
    cfg().case_password = 1;
    EXPECT_EQ(0u, change_v5("alice", "Secret12", "newPass9").result);
    EXPECT_EQ("NEWPASS9", cfg().password);
}

TEST_F(PasswordChangeTest, UserIdIsCutTo16CharactersAndStaysTerminated) {
    // The driver reads the field up to its first zero: a 17-character id arrives as 16.
    cfg().user_id = "abcdefghijklmnop";
    // The change succeeds only if the id the driver sees equals the configured 16-character id.
    EXPECT_EQ(0u, change_v5("abcdefghijklmnopq", "Secret12", "NewPass9").result);
    EXPECT_EQ("NewPass9", cfg().password);
}

// Every test in this fixture runs on the Software demo world with driver_generation set to 4.
class Generation4Test : public DriverTest {
protected:
    sim::Config config() const override {
        sim::Config c = sim::demo_config("Software");
        c.driver_generation = 4;
        return c;
    }
};

TEST_F(Generation4Test, ChangeSendsTheFirst16Characters) {
    // 21 characters go in and the stored password is the first 16, NewPassword9-abc.
    const Change c = change_v4("alice", "Secret12", "NewPassword9-abcdefgh");  // 21 characters
    EXPECT_EQ(0u, c.result);
    EXPECT_EQ(0u, c.status);
    EXPECT_EQ("NewPassword9-abc", cfg().password);
    // The old password is gone: only the new one opens the next change.
    EXPECT_EQ(wrong_password, change_v4("alice", "Secret12", "Other123").result);
    EXPECT_EQ(0u, change_v4("alice", "NewPassword9-abc", "Other123").result);
    EXPECT_EQ("Other123", cfg().password);
    // No generation 5 change request is counted, because generation 4 uses its own command, the
    // one failed by QRVSEC_CHANGE_PASSWORD_V4 below.
    EXPECT_EQ(0u, drv->requests(sim::QRVSEC_CHANGE_PASSWORD));
    EXPECT_NE(std::string::npos, log_text().find("Change Dorvanix password for version 4.xx."));
    expect_nothing_left(*drv);
}

TEST_F(Generation4Test, NewerRequestIsRefused) {
    // On a generation 4 driver, the generation 5 call gets 0x80EE and the password stays.
    EXPECT_EQ(0x80EEu, change_v5("alice", "Secret12", "NewPass9").result);
    EXPECT_EQ("Secret12", cfg().password);
}

// The product loads the sector while the password is lower case. Only afterwards is the rule byte
// set to 0x21 in the simulated sector. The upper-case old password then matches secret12 and
// NewPass9 is stored as newpass9, so the change must act on the byte as it stands now, not on the
// copy loaded earlier.
TEST_F(Generation4Test, CaseRulesComeFromTheFreshlyReadRuleByte) {
    cfg().password = "secret12";
    drv::read_boot_configuration_sector();  // loaded before the rule byte changes
    sim::boot_configuration_sector(cfg())[drv::boot_byte_password_rules] = 0x20 | 0x01;
    EXPECT_EQ(0u, change_v4("ALICE", "SECRET12", "NewPass9").result);
    EXPECT_EQ("newpass9", cfg().password);
}

TEST_F(PasswordChangeTest, MissingDriverReportsTheOpenError) {
    drv->fail_open(2);
    const Change c = change_v5("alice", "Secret12", "NewPass9");
    EXPECT_EQ(2u, c.result);
    EXPECT_EQ(2u, c.error);
    // Nothing was sent: the status and the two result values are left as the caller had them.
    EXPECT_EQ(0xDEADu, c.status);
    EXPECT_EQ(0xDEADu, c.result1);
    EXPECT_EQ(0xDEADu, c.result2);
    EXPECT_NE(std::string::npos, log_text().find("Security device driver not found!"));
    // No change request was counted, since the driver never opened.
    EXPECT_EQ(0u, drv->requests(sim::QRVSEC_CHANGE_PASSWORD));
}

// Each generation has its change command failed with Windows error 31. Both result and error
// become 31, and status is written as 0 here, unlike the missing-driver case, where it stays
// 0xDEAD.
TEST_F(PasswordChangeTest, FailedSendReportsTheWindowsError) {
    struct Case {
        bool generation_5;
        const char* line;
    } cases[] = {{true, "Call to Change Password function failed."},
                 {false, "Call to Change Password (v4.xx) function failed."}};
    for (const auto& c : cases) {
        drv->fail_command(c.generation_5 ? sim::QRVSEC_CHANGE_PASSWORD : sim::QRVSEC_CHANGE_PASSWORD_V4,
                          sim::Fault::windows_error(31));
        const Change out = c.generation_5 ? change_v5("alice", "Secret12", "NewPass9")
                                          : change_v4("alice", "Secret12", "NewPass9");
        EXPECT_EQ(31u, out.result);
        EXPECT_EQ(31u, out.error);
        EXPECT_EQ(0u, out.status);
        EXPECT_NE(std::string::npos, log_text().find(c.line));
    }
    // Neither failed send changed the stored password.
    EXPECT_EQ("Secret12", cfg().password);
    expect_nothing_left(*drv);
}

// The default strategy 0 allows a change and 0x02 does not. A status fault returns that status and
// leaves the caller's byte as it was. An open failure returns its error 2 with the not-installed
// text, and a null pointer returns 87.
TEST_F(PasswordChangeTest, ChangeStrategy) {
    std::uint8_t strategy = 0xFF;
    EXPECT_EQ(0u, drv::get_password_change_strategy(&strategy));
    EXPECT_EQ(0u, strategy);
    EXPECT_TRUE(drv::strategy_allows_change(strategy));

    cfg().change_strategy = 0x02;
    EXPECT_EQ(0u, drv::get_password_change_strategy(&strategy));
    EXPECT_EQ(2u, strategy);
    EXPECT_FALSE(drv::strategy_allows_change(strategy));

    drv->fail_command(sim::QRVSEC_GET_PASSWORD_CHANGE_STRATEGY, sim::Fault::status(0x8080));
    strategy = 0x55;
    EXPECT_EQ(0x8080u, drv::get_password_change_strategy(&strategy));
    EXPECT_EQ(0x55u, strategy);  // untouched
    EXPECT_NE(std::string::npos, error_text().find("Get password change strategy failed. (status = 0x8080)."));

    drv->fail_open(2);
    EXPECT_EQ(2u, drv::get_password_change_strategy(&strategy));
    EXPECT_NE(std::string::npos, error_text().find("Security device driver is not installed properly."));
    EXPECT_EQ(87u, drv::get_password_change_strategy(nullptr));
    expect_nothing_left(*drv);
}

// Runs on the token platform. change opens a DeviceHandle, reports a failed open through
// EXPECT_TRUE without stopping, and passes the raw handle to the token change.
class TokenChangeTest : public DriverTest {
protected:
    sim::Config config() const override { return sim::demo_config("Bastion"); }

    bool change(const char* old_password, const char* new_password, std::uint32_t* sub_status) {
        drv::DeviceHandle device;
        EXPECT_TRUE(device.open());
        return drv::change_password_by_token(device.get(), old_password, new_password, sub_status);
    }
};

// The token path also stores only the first 16 of the 21 characters, and a success leaves the
// error text empty.
TEST_F(TokenChangeTest, ChangeStoresTheFirst16Characters) {
    std::uint32_t sub = 0xDEAD;
    EXPECT_TRUE(change("Secret12", "NewPassword9-abcdefgh", &sub));
    EXPECT_EQ(0u, sub);
    EXPECT_EQ("NewPassword9-abc", cfg().password);
    EXPECT_EQ("", error_text());
    expect_nothing_left(*drv);
}

// The sub-status written back selects the text: 0x03006300 for a wrong old password, 0x8042 for an
// unchanged one, and 0x8046 when strategy 0x02 forbids changes.
TEST_F(TokenChangeTest, DriverAnswersSelectTheText) {
    std::uint32_t sub = 0;
    EXPECT_FALSE(change("Wrong999", "NewPass9", &sub));
    EXPECT_EQ(0x03006300u, sub);
    EXPECT_EQ("Change password failed. Please check whether you have entered the correct old password.", error_text());

    EXPECT_FALSE(change("Secret12", "Secret12", &sub));
    EXPECT_EQ(0x8042u, sub);
    EXPECT_EQ("The new password must be different from the old password.", error_text());

    cfg().change_strategy = 0x02;
    EXPECT_FALSE(change("Secret12", "NewPass9", &sub));
    EXPECT_EQ(0x8046u, sub);
    EXPECT_EQ("Secret12", cfg().password);
    expect_nothing_left(*drv);
}

// Each status is forced on sub-function 26 of the low-level command. The unknown 0x12345678 falls
// back to the general failure text.
TEST_F(TokenChangeTest, EveryStatusHasItsText) {
    struct Case {
        std::uint32_t status;
        const char* text;
    } cases[] = {
        {0x8041, "The new password that you have choosen has been recently used."},
        {0x8042, "The new password must be different from the old password."},
        {0x8043, "Change password failed."},
        {0x8044, "The new password is too short."},
        {0x8045, "Password is too long."},
        {0x8046, "You have no permission to change the password. Please contact your administrator."},
        {0x3006300, "Change password failed. Please check whether you have entered the correct old password."},
        {0x12345678, "Change password failed."},
    };
    // Switching the language and resetting the catalogue lets the loop show that each stored
    // English text has a different translation, so every text is a catalogue key.
    dvx::host::machine().set_language(0x0407);
    dvx::diag::catalogue_reset();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        drv->fail_sub_function(sim::QRVSEC_LOW_LEVEL_COMMAND, 26, sim::Fault::sub_status(c.status));
        std::uint32_t sub = 0;
        EXPECT_FALSE(change("Secret12", "NewPass9", &sub));
        EXPECT_EQ(c.status, sub);
        EXPECT_EQ(c.text, error_text());
        EXPECT_NE(dvx::diag::error_text(), dvx::diag::translate_text(dvx::diag::error_text()));
    }
    // The catalogue is reset again so the switched language does not carry over into later
    // lookups.
    dvx::diag::catalogue_reset();
    EXPECT_EQ("Secret12", cfg().password);
}

// sub starts as 0xDEAD and comes back 0, so the call writes the sub-status even when the token is
// never asked, and sub-function 26 is never sent.
TEST_F(TokenChangeTest, FailureBeforeTheTokenAnswersIsNoSuccess) {
    // Without a security process id nothing reaches the token and its status stays 0.
    drv->fail_command(sim::QRVSEC_ASSIGN_PROCESS_ID, sim::Fault::status(0x8096));
    std::uint32_t sub = 0xDEAD;
    EXPECT_FALSE(change("Secret12", "NewPass9", &sub));
    EXPECT_EQ(0u, sub);
    EXPECT_EQ("Change password failed.", error_text());
    EXPECT_EQ(0u, drv->requests(sim::QRVSEC_LOW_LEVEL_COMMAND, 26));
    EXPECT_EQ("Secret12", cfg().password);
    expect_nothing_left(*drv);
}

// The default record allows a change, and byte 0 set to 0x01 forbids one. Byte 19 read back as
// 0x7E shows the record is copied at least through index 19.
TEST_F(TokenChangeTest, PasswordChangeRecord) {
    std::array<std::uint8_t, drv::password_change_info_size> info{};
    drv::DeviceHandle device;
    ASSERT_TRUE(device.open());
    ASSERT_TRUE(drv::get_password_change_info(device.get(), info));
    EXPECT_TRUE(drv::change_info_allows_change(info));

    cfg().change_info[0] = 0x01;
    cfg().change_info[19] = 0x7E;
    ASSERT_TRUE(drv::get_password_change_info(device.get(), info));
    EXPECT_FALSE(drv::change_info_allows_change(info));
    EXPECT_EQ(0x7E, info[19]);

    // A failed sub-function 27 zeroes the whole record, and the text gives the status in decimal
    // and hex: 0x8094 is 32916.
    drv->fail_sub_function(sim::QRVSEC_LOW_LEVEL_COMMAND, 27, sim::Fault::sub_status(0x8094));
    EXPECT_FALSE(drv::get_password_change_info(device.get(), info));
    const std::array<std::uint8_t, drv::password_change_info_size> zero{};
    EXPECT_EQ(zero, info);
    EXPECT_EQ(0u, error_text().rfind("Get password change information failed. return status = 32916 (0x8094)", 0));
    // The handle opened above is closed first, or it would still count as open in the check below.
    device.close();
    expect_nothing_left(*drv);
}

// Each operation with a fault at each of its requests in turn: nothing stays open, and a change
// reported as failed has not changed the password.
struct FaultCase {
    const char* name;
    // Called for every world, so each faulted run starts from the same configuration as the clean
    // one.
    std::function<sim::Config()> config;
    std::function<bool()> run;  // true: the operation reported success
};

sim::Config generation_4() {
    sim::Config c = sim::demo_config("Software");
    c.driver_generation = 4;
    return c;
}

// The token case opens its own handle and passes no sub-status pointer. The last two cases only
// read rules and never change the password.
const FaultCase fault_cases[] = {
    {"change_password_v5", [] { return sim::demo_config("Software"); },
     [] { return change_v5("alice", "Secret12", "NewPass9").result == 0; }},
    {"change_password_v4", generation_4, [] { return change_v4("alice", "Secret12", "NewPass9").result == 0; }},
    {"change_password_by_token", [] { return sim::demo_config("Bastion"); },
     [] {
         drv::DeviceHandle device;
         if (!device.open()) return false;
         return drv::change_password_by_token(device.get(), "Secret12", "NewPass9", nullptr);
     }},
    {"get_password_change_strategy", [] { return sim::demo_config("Software"); },
     [] {
         std::uint8_t strategy = 0;
         return drv::get_password_change_strategy(&strategy) == 0;
     }},
    {"check_password_complexity", [] { return sim::demo_config("Software"); },
     [] { return drv::check_password_complexity("Tq8aPb5c", 8, "Tq8mZr3w", 8) == 0; }},
    {"password_contains_user_id", [] { return sim::demo_config("Bastion"); },
     [] { return drv::password_contains_user_id("1alice2"); }},
};

// The clean run must succeed and send at least one request before faults are placed at each
// request in turn. A faulted run that still reports success is not checked for the stored
// password.
TEST(PasswordFaults, NothingStaysOpenAndFailuresChangeNothing) {
    for (const auto& op : fault_cases) {
        SCOPED_TRACE(op.name);
        auto driver = fresh_world(op.config());
        ASSERT_TRUE(op.run());
        const std::uint64_t requests = driver->request_count();
        ASSERT_GT(requests, 0u);
        for (const sim::Fault& fault : {sim::Fault::windows_error(31), sim::Fault::status(0x8080)}) {
            for (std::uint64_t n = 1; n <= requests; ++n) {
                // The fault kind is printed as its enum number.
                SCOPED_TRACE(testing::Message() << "fault at request " << n << ", kind " << int(fault.kind));
                driver = fresh_world(op.config());
                driver->fail_request(n, fault);
                const bool succeeded = op.run();
                if (!succeeded) {
                    EXPECT_EQ("Secret12", driver->config().password);
                }
                expect_nothing_left(*driver);
            }
        }
    }
    tear_down_world();
}

// With the debug log on, the test runs a wrong old password, a change, a repeat, a complexity
// check, a refused character set and a failed send. The log must hold the success line but none of
// the passwords, nor the fragment Pw- that they all share, which also catches a partial leak.
TEST_F(PasswordChangeTest, NoPasswordReachesTheLog) {
    enable_debug_log();
    const char* old_password = "Old#Pw-7781";
    const char* new_password = "Fresh#Pw-3319";
    cfg().password = old_password;
    EXPECT_EQ(wrong_password, change_v5("alice", "Bad#Pw-5521", new_password).result);
    EXPECT_EQ(0u, change_v5("alice", old_password, new_password).result);
    EXPECT_EQ(0xE0000005u, change_v5("alice", new_password, new_password).result);
    // The lengths 13 and 11 are the character counts of the two passwords.
    EXPECT_EQ(0, drv::check_password_complexity(new_password, 13, old_password, 11));
    // The tilde is outside the default character set, so this password is refused.
    EXPECT_FALSE(drv::check_password_characters("Fresh~Pw-3319"));
    drv->fail_command(sim::QRVSEC_CHANGE_PASSWORD, sim::Fault::windows_error(31));
    EXPECT_EQ(31u, change_v5("alice", new_password, "Later#Pw-1234").result);

    const std::string log = log_text();
    EXPECT_NE(std::string::npos, log.find("Password is successfully changed."));
    for (const char* secret : {old_password, new_password, "Bad#Pw-5521", "Fresh~Pw-3319", "Later#Pw-1234", "Pw-"})
        EXPECT_EQ(std::string::npos, log.find(secret)) << secret;
}

}  // namespace
}  // namespace driver_test
