// The logon decisions that rest on the SSO store.
#include <array>

#include "logon/default_user.h"
#include "logon/logon_policy.h"
#include "logon/logon_state.h"
#include "logon_fixture.h"
#include "sso/sso_store.h"

namespace logon_test {
namespace {

using namespace dvx::logon;

// The SSO store with one remembered account for DOM\bob.
class SsoChecksTest : public LogonTest {
protected:
    // Each test starts from an empty SSO store, so an account remembered by another test cannot
    // make a count check pass; TearDown clears it again before the base fixture goes away.
    void SetUp() override {
        LogonTest::SetUp();
        dvx::sso::clear_sso_state();
    }
    void TearDown() override {
        dvx::sso::clear_sso_state();
        LogonTest::TearDown();
    }
    // Writes DOM\bob with password pw into a zeroed blob, saves it, then checks that the saved
    // blob parses and that the store reports exactly one account; a failed ASSERT here ends only
    // this helper, not the calling test.
    void remember_bob() {
        std::array<std::uint8_t, dvx::sso::sso_blob_size> blob{};
        dvx::sso::update_gina_data(blob.data(), blob.size(), u"bob", u"pw", u"DOM", 0, 0);
        ASSERT_EQ(0u, dvx::sso::save_sso_data(blob.data(), blob.size()));
        ASSERT_EQ(1, dvx::sso::parse_sso_blob(blob.data(), blob.size(), nullptr, nullptr));
        ASSERT_EQ(1u, dvx::sso::sso_account_count());
    }
};

TEST_F(SsoChecksTest, AuthenticationAfterLogoffOnSoftware) {
    // With the provider value at 3 the answer is 0 while the store is empty and 1 once bob is
    // remembered; with the value at 2 it is 0 even though bob is stored.
    set_provider_dword(value_authentication_after_logoff, 3);
    EXPECT_EQ(0u, authentication_after_logoff());  // no account remembered
    remember_bob();
    EXPECT_EQ(1u, authentication_after_logoff());
    set_provider_dword(value_authentication_after_logoff, 2);
    EXPECT_EQ(0u, authentication_after_logoff());
}

TEST_F(SsoChecksTest, AuthenticationAfterLogoffElsewhereIsTheValue) {
    // On the Bastion edition the stored value itself comes back: 0 before any value is set, 2
    // after.
    use("Bastion");
    EXPECT_EQ(0u, authentication_after_logoff());
    set_provider_dword(value_authentication_after_logoff, 2);
    EXPECT_EQ(2u, authentication_after_logoff());
}

TEST_F(SsoChecksTest, LoggedOnUserBecomesTheDefaultAndIsLookedUp) {
    // With DOM\bob as the session user but an empty store, the lookup returns 0, yet it still
    // writes DOM\bob as UTF-16 bytes into DefaultUser under the alice subkey of the provider key.
    dvx::host::machine().set_session_user(u"bob", u"DOM");
    EXPECT_EQ(0, logged_on_user_in_sso_store());
    EXPECT_EQ(wide_bytes(u"DOM\\bob"), value(std::string(provider_key) + "\\alice", "DefaultUser"));
    EXPECT_TRUE(log_has("Current domain: DOM"));
    EXPECT_TRUE(log_has("(2) Switch default_user to: DOM\\bob"));
    EXPECT_TRUE(log_has("Logged user's credential is NOT in the database."));

    remember_bob();
    // Once bob is remembered, the same session user is found and the lookup returns 1.
    EXPECT_EQ(1, logged_on_user_in_sso_store());
    EXPECT_TRUE(log_has("Logged user's credential is in the database."));
}

// With no session user the lookup returns 0 and writes no DefaultUser value.
TEST_F(SsoChecksTest, NobodyLoggedOnChangesNothing) {
    EXPECT_EQ(0, logged_on_user_in_sso_store());
    EXPECT_FALSE(value(std::string(provider_key) + "\\alice", "DefaultUser"));
}

}  // namespace
}  // namespace logon_test
