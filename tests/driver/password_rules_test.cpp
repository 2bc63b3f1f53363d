// The rules a new password must pass: allowed characters by the rule byte, complexity with its
// thresholds and texts, and the user id inside the password on each kind of driver.
#include <cstring>
#include <memory>
#include <string>

#include "diag/catalogue.h"
#include "driver/queries/boot_config.h"
#include "driver/queries/machine_queries.h"
#include "driver/password/password_rules.h"
#include "driver_fixture.h"
#include "platform/host/machine.h"

namespace driver_test {
namespace {

namespace drv = dvx::driver;

// Checks the rules a new password must pass, using the simulated driver. It covers which
// characters pass under each rule byte, the complexity results with their codes and texts, and
// whether the user id appears in the password. The user id comes from the generation 5 query, from
// generation 4 key information, or from the token on the Bastion platform. The two strings are the
// complete rejection texts for the two character sets. PasswordRulesTest writes the rule byte into
// the simulated boot sector, and its complexity wrapper takes the lengths from the strings.
const std::string set_1_text =
    "The new Dorvanix\xAE password contains invalid character(s). Only the following characters are accepted:\n"
    "'A' to 'Z', 'a' to 'z', '0' to '9', white space, and any of the following special characters: "
    "!\"%&/()=?*+'<>;,:._-";
const std::string set_2_text =
    "The new Dorvanix\xAE password contains invalid character(s). Only the following characters are accepted:\n"
    "'A' to 'Z', 'a' to 'z', '0' to '9', and any of the following special characters: !%&*()-_+;:,<.>/?$\\#@{}[]";

class PasswordRulesTest : public DriverTest {
protected:
    // After writing the byte, the sector is reloaded so the product sees the new value before the
    // next check.
    void set_rule_byte(std::uint8_t value) {
        sim::boot_configuration_sector(cfg())[drv::boot_byte_password_rules] = value;
        drv::reload_boot_configuration_sector();
    }
    int complexity(const std::string& new_password, const char* old_password) {
        // A null old password is passed with length 0.
        return drv::check_password_complexity(new_password.c_str(), new_password.size(), old_password,
                                              old_password ? std::string(old_password).size() : 0);
    }
};

TEST_F(PasswordRulesTest, CharacterSetFollowsTheRuleByte) {
    struct Case {
        std::uint8_t rule_byte;
        std::string password;
        bool accepted;
        const std::string* text;  // the last-error text of a rejection
    } cases[] = {
        {0x00, "a b", true, nullptr},                                  // set 1 allows the blank
        {0x00, "Az09 !\"%&/()=?*+'<>;,:._-", true, nullptr},
        {0x00, "", true, nullptr},
        {0x00, "pass$word", false, &set_1_text},
        {0x00, "caf\xE9", false, &set_1_text},                         // letters are ASCII only
        {0x80, "a b", false, &set_2_text},                             // set 2 has no blank
        {0x80, "Az09!%&*()-_+;:,<.>/?$\\#@{}[]", true, nullptr},
        {0x80, "a\"b", false, &set_2_text},
        {0x84, "a b$\xE9~", true, nullptr},                            // 0x04 lifts every restriction
        {0x04, "~`^|", true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "byte " << int(c.rule_byte) << " password '" << c.password << "'");
        set_rule_byte(c.rule_byte);
        // Setting a stale text first means an accepted password must leave the error text empty,
        // not just leave it alone.
        dvx::diag::set_error_text("stale");
        EXPECT_EQ(c.accepted, drv::check_password_characters(c.password.c_str()));
        EXPECT_EQ(c.text ? *c.text : std::string(), error_text());
    }
}

// Result codes: 1 user id inside, 2 too similar, 3 too simple, 4 too many repeated characters, 5
// same as old, 0 pass. aaaalice gets 1 instead of 3, so the user id comes first. Tq8mZrK5 against
// Tq8mZr3w agrees in its first 6 of 8 places and gets 2, while Tq8aPb5c agrees in 3 and passes. An
// empty new password against an 8-character old one also counts as too similar.
TEST_F(PasswordRulesTest, ComplexityRulesInTheirOrder) {
    struct Case {
        const char* new_password;
        const char* old_password;
        int result;
        const char* text;
    } cases[] = {
        {"aaaa", nullptr, 3, "The new password is too simple."},           // three close pairs > 2
        {"abcd", nullptr, 3, "The new password is too simple."},           // consecutive letters
        {"a1b2", nullptr, 0, ""},                                          // letter and digit alternate
        {"a", nullptr, 0, ""},
        {"a1Xa1X", nullptr, 4, "There are too many same characters appear in the password."},
        {"\x7F\x80\x7F\x80", nullptr, 4, "There are too many same characters appear in the password."},  // signed codes: not close
        {"xalice9Q", nullptr, 1, "Password must not contain user id."},
        {"aaaalice", nullptr, 1, "Password must not contain user id."},     // the user id is checked first
        {"1ALICE9", nullptr, 0, ""},                                       // case-sensitive
        {"Tq8mZr3w", "Tq8mZr3w", 5, "The new password must be different from the old password."},
        {"Tq8mZrK5", "Tq8mZr3w", 2, "The new password is too similar to the old password."},  // 6 of 8 agree
        {"Tq8aPb5c", "Tq8mZr3w", 0, ""},                                                      // 3 < 4
        {"", "Tq8mZr3w", 2, "The new password is too similar to the old password."},
        {"", "", 0, ""},
        {"Tq8mZrK5", "", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "new '" << c.new_password << "'");
        EXPECT_EQ(c.result, complexity(c.new_password, c.old_password));
        EXPECT_EQ(c.text, error_text());
    }
}

TEST_F(PasswordRulesTest, ComplexityReadsNeitherPastTheTextNorPastTheLength) {
    // A length beyond the text stops at its terminator (ASan checks the heap copy).
    auto heap = std::make_unique<char[]>(5);
    std::memcpy(heap.get(), "a1Xb", 5);
    EXPECT_EQ(0, drv::check_password_complexity(heap.get(), 50, nullptr, 0));
    // A length below the text limits what is looked at: "a" alone passes.
    EXPECT_EQ(0, drv::check_password_complexity("aaaa", 1, nullptr, 0));
    // A null new password with old length 0 passes.
    EXPECT_EQ(0, drv::check_password_complexity(nullptr, 8, "Tq8mZr3w", 0));
    // The old password is compared up to its given length only: "Tq8m" against "Tq8m".
    EXPECT_EQ(5, drv::check_password_complexity("Tq8m", 4, "Tq8mZr3w", 4));
}

// Bit 20 of policy_word1 set makes aaaa pass, and the log records the flag as 1. Cleared, aaaa
// gets 3 and the log shows 0.
TEST_F(PasswordRulesTest, PolicyBitSkipsTheComplexityRules) {
    cfg().policy_word1 = 1u << 20;
    EXPECT_EQ(0, complexity("aaaa", nullptr));
    EXPECT_NE(std::string::npos, log_text().find("Ignore password complexity check: 1"));

    cfg().policy_word1 = 0;
    EXPECT_EQ(3, complexity("aaaa", nullptr));
    EXPECT_NE(std::string::npos, log_text().find("Ignore password complexity check: 0"));
}

// When the policy query fails with status 0x8094, the complexity rules are applied, not skipped.
TEST_F(PasswordRulesTest, RulesStillApplyWhenThePolicyCannotBeRead) {
    drv->fail_command(sim::QRVSEC_GET_DATA_BY_TAG, sim::Fault::status(0x8094));
    EXPECT_EQ(3, complexity("aaaa", nullptr));
}

// Under language 0x0407 each complexity rejection, and the character rejection for both rule bytes
// 0x00 and 0x80, must translate to something other than itself.
TEST_F(PasswordRulesTest, RejectionTextsAreCatalogueKeys) {
    dvx::host::machine().set_language(0x0407);
    dvx::diag::catalogue_reset();
    auto expect_translated = [] {
        const char* text = dvx::diag::error_text();
        EXPECT_NE(text, dvx::diag::translate_text(text)) << text;
    };
    for (const char* password : {"xalice9Q", "aaaa", "a1Xa1X", "Tq8mZr3w", "Tq8mZrK5"}) {
        EXPECT_NE(0, complexity(password, "Tq8mZr3w"));
        expect_translated();
    }
    for (std::uint8_t rule_byte : std::initializer_list<std::uint8_t>{0x00, 0x80}) {
        set_rule_byte(rule_byte);
        EXPECT_FALSE(drv::check_password_characters("~"));
        expect_translated();
    }
    dvx::diag::catalogue_reset();
}

// The configured user id alice is matched case-sensitively and only as a whole. alic, empty and
// null give false, and the lookup leaves no handle or process id behind.
TEST_F(PasswordRulesTest, UserIdInsideThePassword) {
    EXPECT_TRUE(drv::password_contains_user_id("xxalicexx"));
    EXPECT_TRUE(drv::password_contains_user_id("alice"));
    EXPECT_FALSE(drv::password_contains_user_id("xxALICExx"));
    EXPECT_FALSE(drv::password_contains_user_id("alic"));
    EXPECT_FALSE(drv::password_contains_user_id(""));
    EXPECT_FALSE(drv::password_contains_user_id(nullptr));
    EXPECT_EQ(0u, drv->open_handles());
    EXPECT_EQ(0u, drv->live_pids());
}

// With driver_generation 4, the user id still comes through and alice is found.
TEST_F(PasswordRulesTest, OlderDriverGivesTheUserIdThroughTheKeyInformation) {
    cfg().driver_generation = 4;
    EXPECT_TRUE(drv::password_contains_user_id("xxalicexx"));
}

// Without pre-boot logon there is no user id, so nothing matches and xalice9Q, which otherwise
// gets 1, passes complexity with 0.
TEST_F(PasswordRulesTest, NoUserIdMeansNoMatch) {
    cfg().preboot_logon = false;
    for (const char* password : {"alice", "xxalicexx", "", "anything"}) EXPECT_FALSE(drv::password_contains_user_id(password));
    EXPECT_EQ(0, complexity("xalice9Q", nullptr));
    EXPECT_EQ(0u, drv->live_pids());
}

// Token platform with user bob and password Secret12.
class BastionRulesTest : public PasswordRulesTest {
protected:
    sim::Config config() const override { return sim::demo_config("Bastion", "bob", "Secret12"); }
};

// On this platform the id comes from token sub-function 28, and no tag query is sent at all.
TEST_F(BastionRulesTest, TokenGivesTheUserId) {
    EXPECT_TRUE(drv::password_contains_user_id("1bob2"));
    EXPECT_FALSE(drv::password_contains_user_id("1BOB2"));
    EXPECT_GE(drv->requests(sim::QRVSEC_LOW_LEVEL_COMMAND, 28), 1u);
    EXPECT_EQ(0u, drv->requests(sim::QRVSEC_GET_DATA_BY_TAG));
    EXPECT_EQ(0u, drv->open_handles());
    EXPECT_EQ(0u, drv->live_pids());
}

// With the driver not opening, the call returns false, sets the access error text as a prefix, and
// logs why the check could not be made.
TEST_F(BastionRulesTest, UnreachableDriverAnswersFalseAndSaysWhy) {
    ASSERT_STREQ("Bastion", drv::get_platform_name());
    drv->fail_open(2);
    EXPECT_FALSE(drv::password_contains_user_id("1bob2"));
    EXPECT_EQ(0u, error_text().rfind("Unable to access the Security device driver. Please make sure that driver has "
                                     "been installed properly.",
                                     0));
    EXPECT_NE(std::string::npos,
              log_text().find("Unable to detect whether user id is used as password because the security driver is "
                              "not installed."));
}

TEST_F(BastionRulesTest, TokenWithoutUserIdMeansNoMatch) {
    // A failed sub-function 28 gives no user id, hence no match, and no process id stays live.
    drv->fail_sub_function(sim::QRVSEC_LOW_LEVEL_COMMAND, 28, sim::Fault::sub_status(0x8094, true));
    EXPECT_FALSE(drv::password_contains_user_id("1bob2"));
    EXPECT_EQ(0u, drv->live_pids());
}

}  // namespace
}  // namespace driver_test
