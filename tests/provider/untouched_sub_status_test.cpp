// The token editions' flows against a security driver that reports a crypto operation's success
// in the envelope's status alone and leaves the sub-function status at its preset.
#include "logon/dorvanix_password_change.h"
#include "logon/password_check.h"
#include "logon/stored_credential.h"
#include "sso/sso_store.h"
#include "token_tile_fixture.h"

namespace tile_test {
namespace {

std::string edition_name(const ::testing::TestParamInfo<std::string>& p) {
    return p.param == "E-Tessera" ? std::string("ETessera") : p.param;
}

class UntouchedSubStatusTest : public TokenTileTest {
protected:
    sim::Config config() const override {
        sim::Config c = TokenTileTest::config();
        c.crypto_sub_status_untouched = true;
        return c;
    }
};

TEST_P(UntouchedSubStatusTest, UnlockAccountsAndPasswordChangeWork) {
    unlock_ready();
    EXPECT_EQ(CPGSR_RETURN_CREDENTIAL_FINISHED, unlock_with(u"Secret12")) << log_text();

    remember(u"bob", u"Bob-pass");
    dvx::sso::clear_sso_cache();
    std::vector<std::uint8_t> blob(dvx::sso::sso_blob_size);
    ASSERT_EQ(0u, dvx::sso::load_sso_data(blob.data(), dvx::sso::sso_blob_size)) << log_text();
    std::uint32_t length = 0;
    EXPECT_NE(dvx::sso::sso_not_found, dvx::sso::find_sso_account(blob.data(), dvx::sso::sso_blob_size, u"bob", &length));

    ASSERT_EQ(1, dvx::logon::change_dorvanix_password("Secret12", "Autumn34", 1)) << log_text();
    EXPECT_EQ(0u, dvx::logon::check_preboot_password("Autumn34", 0)) << log_text();
    // The card editions reach the card through the driver's crypto operations.
    if (!through_driver()) {
        EXPECT_GT(drv->requests(sim::QRVSEC_CRYPTO_OPERATION), 0u);
    }
    EXPECT_FALSE(rdr->lock_held());
    EXPECT_EQ(0u, drv->live_pids());
}

INSTANTIATE_TEST_SUITE_P(Editions, UntouchedSubStatusTest,
                         ::testing::Values("E-Tessera", "BIO", "Bastion", "Roamer"), edition_name);

}  // namespace
}  // namespace tile_test
