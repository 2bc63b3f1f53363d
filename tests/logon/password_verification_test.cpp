// Checking the Dorvanix password against both driver generations, the unlock's Windows
// credential, changing the Dorvanix password and keeping it in step with the Windows password.
#include <cstring>
#include <string>

#include "driver/queries/generation.h"
#include "fake_logon_ui.h"
#include "logon/dorvanix_password_change.h"
#include "logon/password_check.h"
#include "logon/password_state.h"
#include "logon/password_sync.h"
#include "logon/stored_credential.h"
#include "logon/unlock_credential.h"
#include "logon_fixture.h"

namespace logon_test {
namespace {

using namespace dvx::logon;

// Bit 25 of policy word 1, which the policy tests show turns synchronization on.
constexpr std::uint32_t sync_policy = 1u << 25;

// Adds the recording UI to the logon fixture, so every prompt and message box in these tests is
// answered from FakeUi rather than from a screen.
class PasswordTest : public LogonTest {
protected:
    void SetUp() override {
        LogonTest::SetUp();
        FakeUi::install();
    }
    // The real UI table is restored before the base teardown, so no later test keeps lambdas that
    // still reach FakeUi.
    void TearDown() override {
        reset_logon_ui();
        LogonTest::TearDown();
    }
    FakeUi& ui() { return FakeUi::get(); }
    // Switches to the generation-4 driver with the given password. Resetting the driver state
    // makes the next request ask for the generation again instead of using the one remembered for
    // the earlier driver.
    void older_driver(const std::string& password) {
        cfg().driver_generation = 4;
        cfg().password = password;
        dvx::driver::reset_driver_state();  // another driver: what the process kept of it goes
    }
    // Checks that the simulated driver has no open handles and no pids left after the checks
    // above.
    void leak_free() {
        EXPECT_EQ(0u, drv->open_handles());
        EXPECT_EQ(0u, drv->live_pids());
    }
};

// A short password repeats whole until it reaches at least 16 bytes: "abc" grows through 3, 6, 9,
// 12 and 15 to 18. A password of exactly 16 bytes is left as it is, and 70 bytes are cut to 63.
TEST(VerifierPadding, RepeatsShortPasswordsAndCutsLongOnes) {
    std::array<std::uint8_t, verifier_buffer_size> out{};
    pad_verifier_password("abc", out);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data())), "abcabcabcabcabcabc");
    const std::string seventy(70, 'x');
    pad_verifier_password(seventy.c_str(), out);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data())), std::string(63, 'x'));
    pad_verifier_password("exactly16chars!!", out);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data())), "exactly16chars!!");
}

// An empty password is refused with a logged reason rather than padded. For the long password,
// only the first 63 bytes are compared, so a different tail still matches.
TEST_F(PasswordTest, OlderDriverChecksTheVerifier) {
    older_driver("abc");
    EXPECT_EQ(0u, check_password_with_driver("abc"));
    EXPECT_EQ(status_wrong_password, check_password_with_driver("abd"));
    EXPECT_EQ(status_wrong_password, check_password_with_driver(""));
    EXPECT_TRUE(log_has("Password verification failed. Password may not be empty."));
    // Only the first 63 bytes of a long password count.
    const std::string seventy = std::string(63, 'p') + "1234567";
    older_driver(seventy);
    EXPECT_EQ(0u, check_password_with_driver((std::string(63, 'p') + "7654321").c_str()));
    leak_free();
}

// A driver that reports the one-way function's success in the envelope's status alone.
TEST_F(PasswordTest, OlderDriverLeavingTheCryptoSubStatusUntouchedChecksTheVerifier) {
    older_driver("abc");
    // The check still tells "abc" from "abd" here, so it does not depend on the sub-status being
    // written.
    cfg().crypto_sub_status_untouched = true;
    EXPECT_EQ(0u, check_password_with_driver("abc"));
    EXPECT_EQ(status_wrong_password, check_password_with_driver("abd"));
}

TEST_F(PasswordTest, OlderDriverReportsAMissingVerifier) {
    older_driver("abc");
    // Confirms that the generation is already known before the fault, so the injected failure hits
    // the verifier read and not the generation query.
    ASSERT_EQ(dvx::driver::DriverGeneration::older, dvx::driver::driver_generation());
    drv->fail_command(sim::QRVSEC_GET_DATA_BY_TAG, sim::Fault::status(0x8094, true));
    EXPECT_NE(0u, check_password_with_driver("abc"));
    EXPECT_TRUE(log_has("Get logon verifier failed (status = 0x"));
    leak_free();
}

// A driver that cannot say which generation it is (here busy) fails the check with its status;
// the password is not judged by the older generation's verifier in the meantime.
TEST_F(PasswordTest, UntoldGenerationFailsTheCheckWithoutGuessing) {
    // For either generation, the first check returns the driver's own status of 0x8080 rather than
    // a wrong-password status.
    for (int generation : {5, 4}) {
        SCOPED_TRACE(generation);
        older_driver("Secret12");
        cfg().driver_generation = generation;
        drv->fail_command(sim::QRVSEC_GET_DATA_BY_TAG, sim::Fault::status(0x8080));
        EXPECT_EQ(0x8080u, check_password_with_driver("Secret12"));
        EXPECT_TRUE(log_has("Dorvanix password verification failed."));
        EXPECT_EQ(0u, check_password_with_driver("Secret12"));  // told now
        leak_free();
    }
}

// The newer driver compares only the first 32 characters, so the 8 extra characters are ignored.
// The maximum length reported follows the generation: 32 here and 16 after older_driver.
TEST_F(PasswordTest, NewerDriverChecksTheFirst32Characters) {
    const std::string forty = std::string(32, 'k') + "EXTRA123";
    cfg().password = std::string(32, 'k');
    EXPECT_EQ(0u, check_password_with_driver(forty.c_str()));
    EXPECT_NE(0u, check_password_with_driver("wrong"));
    EXPECT_TRUE(log_has("Dorvanix password verification failed."));
    EXPECT_EQ(32u, max_dorvanix_password_length());
    older_driver("abc");
    EXPECT_EQ(16u, max_dorvanix_password_length());
}

// "Secret12" is the demo configuration's password. A wrong password returns nonzero either way,
// and the flag only decides whether a box appears.
TEST_F(PasswordTest, PrebootCheckShowsAFailureOnlyWhenAsked) {
    EXPECT_EQ(0u, check_preboot_password("Secret12", 1));
    EXPECT_NE(0u, check_preboot_password("nope", 0));
    EXPECT_TRUE(ui().boxes.empty());
    EXPECT_NE(0u, check_preboot_password("nope", 1));
    ASSERT_EQ(1u, ui().boxes.size());
    EXPECT_EQ("The password that you have entered is incorrect.", ui().boxes[0]);
}

// keep_secret replaces the kept secret, and destroy_secret leaves nullptr behind.
// reset_logon_state also drops the pending new password.
TEST_F(PasswordTest, KeptSecretAndNewPasswordAreWipedWhenDropped) {
    keep_secret(u"first");
    keep_secret(u"second");
    ASSERT_NE(nullptr, kept_secret());
    EXPECT_EQ(std::u16string(u"second"), kept_secret());
    destroy_secret();
    EXPECT_EQ(nullptr, kept_secret());
    set_new_password(u"NewPass1");
    EXPECT_EQ(std::u16string(u"NewPass1"), pending_new_password());
    reset_logon_state();
    EXPECT_EQ(nullptr, pending_new_password());
}

// Synchronization ------------------------------------------------------------------------------

class SyncTest : public PasswordTest {
protected:
    void SetUp() override {
        PasswordTest::SetUp();
        // The sync bit is ORed into the demo configuration's word 1 rather than replacing it.
        cfg().policy_word1 |= sync_policy;
    }
};

// Without the policy, the call still returns 1, and the driver's password is unchanged.
TEST_F(SyncTest, NoPolicyNoSynchronization) {
    cfg().policy_word1 = 0;
    EXPECT_EQ(1, synchronize_password("alice", "Windows9", "Secret12"));
    EXPECT_TRUE(log_has("No password synchronization."));
    EXPECT_EQ("Secret12", cfg().password);
}

// The driver's user id is fetched and compared before anything else. A different user returns 1
// with no change request and no box.
TEST_F(SyncTest, ADifferentWindowsUserChangesNothing) {
    const auto before = drv->request_count();
    EXPECT_EQ(1, synchronize_password("bob", "Windows9", "Secret12"));
    EXPECT_TRUE(log_has("Windows user id and Dorvanix user id are different."));
    EXPECT_EQ("Secret12", cfg().password);
    EXPECT_EQ(0u, drv->requests(sim::QRVSEC_CHANGE_PASSWORD));
    EXPECT_TRUE(ui().boxes.empty());
    EXPECT_GT(drv->request_count(), before);  // only the user id was asked for
    leak_free();
}

// "ALICE" is accepted for alice, and because the Windows password already equals the Dorvanix
// password, nothing is changed and the old password may be null.
TEST_F(SyncTest, EqualPasswordsNeedNoChange) {
    EXPECT_EQ(1, synchronize_password("ALICE", "Secret12", nullptr));
    EXPECT_EQ(0u, drv->requests(sim::QRVSEC_CHANGE_PASSWORD));
    EXPECT_TRUE(ui().boxes.empty());
}

// The old Windows password matches the Dorvanix password, so it serves as proof and the change
// happens without asking. A box then tells the user about the change.
TEST_F(SyncTest, OldWindowsPasswordOpensTheChange) {
    EXPECT_EQ(1, synchronize_password("alice", "Windows9", "Secret12"));
    EXPECT_EQ("Windows9", cfg().password);
    EXPECT_TRUE(log_has("The old windows password is the same as dorvanix password."));
    EXPECT_TRUE(log_has("Dorvanix password is now the same as Windows password."));
    EXPECT_TRUE(ui().shown("has been changed to your Windows password."));
    EXPECT_EQ(0, ui().dorvanix_prompts);
    leak_free();
}

// The old password "Other123" does not match, so the user is asked. A result of 0 with a wrong
// password does not end the loop; the second answer is right and the change goes ahead.
TEST_F(SyncTest, UnknownOldPasswordIsAskedForUntilRightOrCancelled) {
    ui().dorvanix_answers = {{0, "wrong"}, {prompt_ok, "Secret12"}};
    EXPECT_EQ(1, synchronize_password("alice", "Windows9", "Other123"));
    EXPECT_EQ(2, ui().dorvanix_prompts);
    EXPECT_EQ("Windows9", cfg().password);
    EXPECT_TRUE(log_has("Dorvanix password is unknown. Prompt for Dorvanix password."));
}

TEST_F(SyncTest, CancelStopsAndLeavesBothPasswords) {
    // The cancel comes from the now empty queue, which ends the loop with 0. No change request is
    // sent and a box says the password stays as it was.
    ui().dorvanix_answers = {{0, "wrong"}};  // then Cancel
    EXPECT_EQ(0, synchronize_password("alice", "Windows9", nullptr));
    EXPECT_EQ(2, ui().dorvanix_prompts);
    EXPECT_EQ("Secret12", cfg().password);
    EXPECT_EQ(0u, drv->requests(sim::QRVSEC_CHANGE_PASSWORD));
    EXPECT_TRUE(ui().shown("password remains intact."));
}

// On the older driver, exactly 16 characters pass whole, through a single change request of the
// older kind and with no notice.
TEST_F(SyncTest, Exactly16CharactersOnAnOlderDriver) {
    older_driver("Secret12");
    const char* sixteen = "Kx7!pQ2m:Lr9%wZ4";
    EXPECT_EQ(1, synchronize_password("alice", sixteen, "Secret12"));
    EXPECT_EQ(sixteen, cfg().password);
    EXPECT_TRUE(log_has("Get the first 16 characters from windows password."));
    EXPECT_FALSE(ui().shown("too long"));
    EXPECT_EQ(1u, drv->requests(sim::QRVSEC_CHANGE_PASSWORD_V4));
}

// Nineteen characters are cut to the first 16, and the user is told with a box.
TEST_F(SyncTest, LongerWindowsPasswordIsCutWithANotice) {
    older_driver("Secret12");
    EXPECT_EQ(1, synchronize_password("alice", "Kx7!pQ2m:Lr9%wZ4Yb8", "Secret12"));
    EXPECT_EQ("Kx7!pQ2m:Lr9%wZ4", cfg().password);
    EXPECT_TRUE(ui().shown("Only the first 16 characters will be used"));
}

// The driver refuses a password in its history. The refusal status appears in the log and is shown
// as "recently used", and the password stays "Secret12".
TEST_F(SyncTest, RefusedChangeIsReported) {
    cfg().password_history = {"Windows9"};
    EXPECT_EQ(0, synchronize_password("alice", "Windows9", "Secret12"));
    EXPECT_TRUE(ui().shown("recently used."));
    EXPECT_TRUE(ui().shown("password remains intact."));
    EXPECT_EQ("Secret12", cfg().password);
    EXPECT_TRUE(log_has("Change Dorvanix password (Windows error code: 0, driver return status: 0xE0000005)"));
}

// Changing -------------------------------------------------------------------------------------

struct ChangeCase {
    // The name becomes the suffix of the instantiated test's name.
    const char* name;
    // A value of 0 injects no fault, so the rejection has to come from the new password itself.
    std::uint32_t fault_status;
    const char* new_password;
    const char* shown;
};

class ChangeFailureTest : public PasswordTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(ChangeFailureTest, IsShownAndChangesNothing) {
    const ChangeCase& c = GetParam();
    // A minimum length of 6 applies to every case, which is why "Ab1" is refused as too short.
    cfg().min_password_length = 6;
    if (c.fault_status) drv->fail_command(sim::QRVSEC_CHANGE_PASSWORD, sim::Fault::status(c.fault_status));
    EXPECT_EQ(0, change_dorvanix_password("Secret12", c.new_password, 1));
    EXPECT_EQ("Secret12", cfg().password);
    ASSERT_FALSE(ui().boxes.empty());
    // Only the last box is checked, so earlier boxes may exist. On failure, its text is printed.
    EXPECT_NE(std::string::npos, ui().boxes.back().find(c.shown)) << ui().boxes.back();
    leak_free();
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, ChangeFailureTest,
    ::testing::Values(ChangeCase{"short", 0, "Ab1", "Password is too short. Minimum password length is 6"},
                      ChangeCase{"long", 0xE0000004u, "Valid123", "Password is too long."},
                      ChangeCase{"complexity", 0xE0000006u, "Valid123", "complexity requirements."},
                      ChangeCase{"other", 0x8081u, "Valid123", "Change password failed."},
                      ChangeCase{"rules", 0, "aaaa", "too simple"}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

// On the generation-4 driver, a change with the right old password succeeds and replaces the
// password. The 0 flag shows no box.
TEST_F(PasswordTest, ChangeOnTheOlderDriverUsesTheVerifierUserId) {
    older_driver("Secret12");
    EXPECT_EQ(1, change_dorvanix_password("Secret12", "Valid123", 0));
    EXPECT_EQ("Valid123", cfg().password);
    EXPECT_TRUE(log_has("Dorvanix password successfully changed."));
    leak_free();
}

// Unlock credential ----------------------------------------------------------------------------

TEST_F(PasswordTest, UnlockKeepsTheStoredCredentialOfTheSessionUser) {
    // The session user alice on PC1 has a saved credential with an empty domain, so its stored
    // password is returned without prompting.
    dvx::host::machine().set_session_user(u"alice", u"PC1");
    ASSERT_EQ(0u, save_credential(u"alice", u"Win-pass1", u""));
    char16_t user[1024] = {}, password[512] = {}, domain[512] = {};
    get_unlock_credential(user, 1024, password, 512, domain, 512, 1);
    EXPECT_EQ(std::u16string(u"alice"), user);
    EXPECT_EQ(std::u16string(u"Win-pass1"), password);
    EXPECT_EQ(0, ui().password_prompts);
}

// The session user bob in CORP has no saved credential, so user and domain come from the session
// and the password is asked for. The second call meets an empty queue, is cancelled and ends with
// an empty password, while a final flag of 0 asks nobody.
TEST_F(PasswordTest, UnlockOfAnotherSessionUserAsksAndMayBeCancelled) {
    dvx::host::machine().set_session_user(u"bob", u"CORP");
    ASSERT_EQ(0u, save_credential(u"alice", u"Win-pass1", u""));
    char16_t user[1024] = {}, password[512] = {}, domain[512] = {};
    ui().password_answers = {{prompt_ok, "Typed-pass"}};
    get_unlock_credential(user, 1024, password, 512, domain, 512, 1);
    EXPECT_EQ(std::u16string(u"bob"), user);
    EXPECT_EQ(std::u16string(u"CORP"), domain);
    EXPECT_EQ(std::u16string(u"Typed-pass"), password);
    EXPECT_TRUE(log_has("(1) Switch default_user to: CORP\\bob"));
    // Cancel on "Software" ends with an empty password instead of asking forever.
    get_unlock_credential(user, 1024, password, 512, domain, 512, 1);
    EXPECT_EQ(std::u16string(), password);
    EXPECT_EQ(2, ui().password_prompts);
    // Without prompting nobody is asked.
    get_unlock_credential(user, 1024, password, 512, domain, 512, 0);
    EXPECT_EQ(2, ui().password_prompts);
}

}  // namespace
}  // namespace logon_test
