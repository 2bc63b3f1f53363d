// Logon strategy, screen lock, authentication factors and password synchronization, as the
// edition, the policy record and the machine values decide them.
#include "logon/logon_policy.h"

#include "logon_fixture.h"

namespace logon_test {
namespace {

using namespace dvx::logon;

// Each test starts from the Software demo configuration of the fixture and changes only the fields
// it needs.
class PolicyTest : public LogonTest {};

// The strategy is bits 7 and 6 of the low byte plus one. 0x3F gives 00, so 1. 0x40 gives 01, so 2.
// 0x80 gives 10, so 3. 0xC0 gives 11, so 4.
TEST_F(PolicyTest, StrategyFromTheTwoTopBitsOfTheUserPolicyByte) {
    struct Case {
        std::uint32_t word0;
        std::uint32_t strategy;
        const char* line;
    };
    const Case cases[] = {
        {0x40, 2, "  Logon strategy is logon using stored credential."},
        {0xC0, 4, "  Logon strategy is using certificate then followed by credentials."},
        {0x3F, 1, "  Logon strategy is manual logon."},
        {0x80, 3, "  Logon strategy is certificate logon."},
        {0xFFFFFF40, 2, "  Logon strategy is logon using stored credential."},  // only the low byte counts
    };
    // The log is not cleared between cases, so every check on this log, here and after the loop,
    // can match lines written by any earlier case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word0);
        cfg().policy_word0 = c.word0;
        std::uint32_t strategy = 0;
        ASSERT_EQ(1, get_logon_strategy(&strategy));
        EXPECT_EQ(c.strategy, strategy);
        EXPECT_TRUE(log_has(c.line));
    }
    EXPECT_TRUE(log_has("User policy: 0xC0"));
    EXPECT_TRUE(log_has("SSO policy: 0x03"));
}

// A driver status and a Windows error both return 0, but only the Windows error writes the failure
// line. The output variable keeps its value of 77 throughout.
TEST_F(PolicyTest, StrategyFailures) {
    std::uint32_t strategy = 77;
    drv->fail_command(sim::QRVSEC_GET_DATA_BY_TAG, sim::Fault::status(0x8094));
    EXPECT_EQ(0, get_logon_strategy(&strategy));
    EXPECT_FALSE(log_has("Get logon strategy failed"));  // a driver status is silent

    drv->fail_command(sim::QRVSEC_GET_DATA_BY_TAG, sim::Fault::windows_error(31));
    EXPECT_EQ(0, get_logon_strategy(&strategy));
    EXPECT_TRUE(log_has("Get logon strategy failed"));
    EXPECT_EQ(77u, strategy);
}

// With the device unregistered, the request cannot reach the driver, and that is logged in the
// same way as a Windows error.
TEST_F(PolicyTest, StrategyWithoutTheDriver) {
    dvx::host::machine().unregister_device(sim::device_name);
    std::uint32_t strategy = 0;
    EXPECT_EQ(0, get_logon_strategy(&strategy));
    EXPECT_TRUE(log_has("Get logon strategy failed"));
}

// On Software, with strategy 2 (stored credential), a DisableScreenLock of 1 is rewritten to 0 and
// the lock reports enabled. value_or(99) makes a missing value fail the check instead of passing
// as 0.
TEST_F(PolicyTest, SoftwareResetsDisableScreenLockAndKeepsItEnabledWithStoredCredentials) {
    set_provider_dword(value_disable_screen_lock, 1);
    cfg().policy_word0 = 0x40;
    EXPECT_EQ(0, screen_lock_disabled());
    EXPECT_EQ(0u, provider_dword(value_disable_screen_lock).value_or(99));
    EXPECT_TRUE(log_has("For software version, screen lock policy is always set to: Enabled."));
}

// Strategy 1 (manual logon) means no Windows password is stored, so the lock is disabled.
TEST_F(PolicyTest, SoftwareWithManualLogonDisablesTheScreenLock) {
    cfg().policy_word0 = 0x3F;
    EXPECT_EQ(1, screen_lock_disabled());
    EXPECT_TRUE(log_has("Single Sign On is deactivaed in user policy (manual logon is used)."));
    EXPECT_TRUE(log_has("Since there is no Windows password saved, screen lock is disabled."));
    EXPECT_TRUE(log_has("User only need to unlock by using Windows password."));
}

// When the strategy cannot be read, the registry value decides instead. It is absent here, so the
// lock stays enabled.
TEST_F(PolicyTest, SoftwareWithoutStrategyTakesTheRegistryTest) {
    drv->fail_command(sim::QRVSEC_GET_DATA_BY_TAG, sim::Fault::status(0x8094, true));
    EXPECT_EQ(0, screen_lock_disabled());
    EXPECT_TRUE(log_has("Unable to get the logon strategy."));
}

// In these cases, the registry value alone disables the lock on Roamer, BIO and an unknown
// edition. Bastion also follows the driver's active policy, E-Tessera follows bit 11 of word 1,
// and an unknown edition ignores that bit.
TEST_F(PolicyTest, ScreenLockOnOtherEditions) {
    struct Case {
        const char* edition;
        std::uint32_t active_policy;  // "disable screen lock" of the driver (Bastion, Roamer)
        std::uint32_t word1;          // policy word 1 (E-Tessera, BIO)
        std::uint32_t registry;
        int expected;
    };
    const Case cases[] = {
        {"Bastion", 1, 0, 0, 1},       {"Roamer", 0, 0, 1, 1},          {"Bastion", 0, 0, 0, 0},
        {"E-Tessera", 0, 1u << 11, 0, 1}, {"BIO", 0, 0, 1, 1},          {"BIO", 0, 0, 0, 0},
        {"Unknown", 0, 1u << 11, 0, 0}, {"Unknown", 0, 0, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.edition) + " " + std::to_string(c.active_policy) + " " + std::to_string(c.word1) +
                     " " + std::to_string(c.registry));
        use(c.edition);
        cfg().active_policies[21] = c.active_policy;
        cfg().policy_word1 = c.word1;
        set_provider_dword(value_disable_screen_lock, c.registry);
        EXPECT_EQ(c.expected, screen_lock_disabled());
        // Unlike on Software, these editions read the registry value but never write it back.
        EXPECT_EQ(c.registry, provider_dword(value_disable_screen_lock).value_or(99));  // never rewritten
    }
}

// When the driver query fails, the fallback is the registry value, which is absent, so the result
// is 0 even though the driver policy says 1. The failure is also logged.
TEST_F(PolicyTest, DriverScreenLockQueryFailureFallsBackToTheRegistry) {
    use("Bastion");
    cfg().active_policies[21] = 1;
    drv->fail_sub_function(sim::QRVSEC_LOW_LEVEL_COMMAND, 25, sim::Fault::sub_status(0x8094));
    EXPECT_EQ(0, screen_lock_disabled());
    EXPECT_TRUE(log_has("Get \"disable screen lock\" status failed. "));
}

// The mode sits in bits 31 to 29 of word 1. Mode 1 is password only and modes 0 and 3 are both
// factors. Mode 2 is biometric only when a finger is enrolled; otherwise the password is turned
// back on.
TEST_F(PolicyTest, AuthenticationFactorsFromThePolicyWord) {
    struct Case {
        std::uint32_t mode;
        bool enrolled;
        std::uint32_t password, biometric;
    };
    const Case cases[] = {
        {0, false, 1, 1}, {1, false, 1, 0}, {2, true, 0, 1}, {2, false, 1, 1}, {3, false, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + (c.enrolled ? " enrolled" : ""));
        dvx::logon::reset_logon_state();  // the fingerprint cache
        cfg().policy_word1 = (c.mode << 29) | 0x1000;
        // Empty fingerprint data counts as no finger enrolled.
        cfg().fingerprint_data = c.enrolled ? sim::make_fingerprint_data({Bytes(40, 0x5A)}) : Bytes{};
        std::uint32_t password = 9, biometric = 9;
        get_authentication_factors(&password, &biometric);
        EXPECT_EQ(c.password, password);
        EXPECT_EQ(c.biometric, biometric);
    }
    EXPECT_TRUE(log_has("Password & Biometric authentication policy: 2"));
    EXPECT_TRUE(log_has("Fingerprint data is not available. Turn on password authentication."));
}

// With a finger enrolled, mode 2 turns the password off and does not write the missing-finger
// line.
TEST_F(PolicyTest, MissingFingerLineOnlyWhenNoFingerIsEnrolled) {
    cfg().policy_word1 = 2u << 29;
    cfg().fingerprint_data = sim::make_fingerprint_data({Bytes(40, 0x5A)});
    std::uint32_t password = 9, biometric = 9;
    get_authentication_factors(&password, &biometric);
    EXPECT_EQ(0u, password);
    EXPECT_FALSE(log_has("Fingerprint data is not available."));
}

// On Bastion and Roamer, each factor is its own bit of the driver's mode. 0x0A gives password 0x02
// and biometric 0x08, 0x02 gives 2 and 0, and 0x08 gives 0 and 8.
TEST_F(PolicyTest, AuthenticationFactorsByEdition) {
    struct Case {
        const char* edition;
        std::uint32_t mode;
        std::uint32_t password, biometric;
    };
    const Case cases[] = {
        {"Bastion", 0x0A, 2, 8},
        {"Roamer", 0x02, 2, 0},
        {"Roamer", 0x08, 0, 8},
        // Without a reader, "BIO" keeps the start values; "E-Tessera" is password only.
        {"E-Tessera", 0x0A, 1, 0},
        {"BIO", 0x08, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.edition);
        use(c.edition);
        cfg().authentication_mode = c.mode;
        std::uint32_t password = 9, biometric = 9;
        get_authentication_factors(&password, &biometric);
        EXPECT_EQ(c.password, password);
        EXPECT_EQ(c.biometric, biometric);
    }
    // This line comes from the E-Tessera and BIO cases, whose mode cannot be read from a reader.
    EXPECT_TRUE(log_has("Reading authentication mode failed."));
}

// A failed policy read on Software and a failed sub-function on Bastion both leave password 1 and
// biometric 0, overwriting the start values of 9.
TEST_F(PolicyTest, AuthenticationFactorFailuresKeepPasswordOnly) {
    cfg().policy_word1 = 2u << 29;
    drv->fail_command(sim::QRVSEC_GET_DATA_BY_TAG, sim::Fault::status(0x8094));
    std::uint32_t password = 9, biometric = 9;
    get_authentication_factors(&password, &biometric);
    EXPECT_EQ(1u, password);
    EXPECT_EQ(0u, biometric);

    use("Bastion");
    // The Bastion path reads its mode through a low-level sub-function, so this fault reaches it
    // while the policy read on Software is untouched.
    drv->fail_sub_function(sim::QRVSEC_LOW_LEVEL_COMMAND, 16, sim::Fault::sub_status(0x8094));
    get_authentication_factors(&password, &biometric);
    EXPECT_EQ(1u, password);
    EXPECT_EQ(0u, biometric);
    EXPECT_TRUE(log_has("Get authentication mode failed."));
}

// Bit 25 of word 1 requests synchronization on Software. A failed read, every bit set except 25,
// or the Roamer edition each give 0.
TEST_F(PolicyTest, PasswordSynchronization) {
    cfg().policy_word1 = 1u << 25;
    EXPECT_EQ(1, password_sync_required());
    EXPECT_TRUE(log_has("Dorvanix password has to be synchronized with Windows password."));

    drv->fail_command(sim::QRVSEC_GET_DATA_BY_TAG, sim::Fault::status(0x8094));
    EXPECT_EQ(0, password_sync_required());

    cfg().policy_word1 = ~(1u << 25);
    EXPECT_EQ(0, password_sync_required());

    use("Roamer");
    cfg().policy_word1 = 1u << 25;
    EXPECT_EQ(0, password_sync_required());
}

// A missing value reads as 0. 0x100, whose low byte is zero, still counts as set, so the whole
// value is tested rather than its low byte.
TEST_F(PolicyTest, DisableSso) {
    EXPECT_EQ(0, sso_disabled());
    set_provider_dword(value_disable_sso, 0);
    EXPECT_EQ(0, sso_disabled());
    set_provider_dword(value_disable_sso, 0x100);
    EXPECT_EQ(1, sso_disabled());
}

}  // namespace
}  // namespace logon_test
