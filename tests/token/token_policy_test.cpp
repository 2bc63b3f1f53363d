// The token branches at attach and in the logon policies: the reader session a token edition
// keeps from attach to detach, and the authentication factors read from the token's
// re-authentication mode on "BIO".
#include <algorithm>

#include "logon/logon_policy.h"
#include "module/lifecycle.h"
#include "token/attach_session.h"
#include "token_fixture.h"

namespace token_test {
namespace {

class TokenPolicyTest : public TokenTest {
protected:
    void set_mode(std::uint8_t mode) { reader::find_file(rdr->config().card, 0xCE21)->content[4] = mode; }
    std::pair<std::uint32_t, std::uint32_t> factors() {
        std::uint32_t password = 9, biometric = 9;
        dvx::logon::get_authentication_factors(&password, &biometric);
        return {password, biometric};
    }
};

TEST_F(TokenPolicyTest, BioTakesTheFactorsFromTheTokensMode) {
    install("BIO", reader::demo_reader());
    for (auto [mode, password, biometric] : {std::tuple{0x02, 2u, 0u}, {0x0A, 2u, 8u}, {0x08, 0u, 8u}}) {
        set_mode(static_cast<std::uint8_t>(mode));
        EXPECT_EQ(std::make_pair(password, biometric), factors()) << mode;
    }
    expect_session_cleaned_up();
}

TEST_F(TokenPolicyTest, BioKeepsPasswordOnlyWhenTheModeCannotBeRead) {
    install("BIO", reader::demo_reader());
    rdr->fail_instruction(0xB0, reader::Fault::status_word(0x6A82));
    EXPECT_EQ(std::make_pair(1u, 0u), factors());
    expect_session_cleaned_up();
}

TEST_F(TokenPolicyTest, ETesseraIsPasswordOnlyWithoutAskingTheToken) {
    set_mode(0x0A);
    EXPECT_EQ(std::make_pair(1u, 0u), factors());
    // The token is only waited for (present, and the one used at logon); its mode is not read.
    const auto ins = instructions();
    EXPECT_EQ(ins.end(), std::find(ins.begin(), ins.end(), std::uint8_t{0xB0}));
    expect_session_cleaned_up();
}

TEST_F(TokenPolicyTest, AttachKeepsAReaderSessionUntilDetachAndReadsInsideIt) {
    install("BIO", reader::demo_reader());
    dvx::module::attach_token_session();
    ASSERT_TRUE(dvx::token::attach_session_open());
    EXPECT_EQ(1u, rdr->open_handles());
    EXPECT_EQ(1u, rdr->selected_readers());
    set_mode(0x0A);
    EXPECT_EQ(std::make_pair(2u, 8u), factors());
    EXPECT_EQ(1u, rdr->open_handles());  // no second device handle
    EXPECT_FALSE(rdr->lock_held());
    dvx::module::attach_token_session();  // already open: nothing more
    EXPECT_EQ(1u, rdr->open_handles());
    dvx::module::detach_token_session();
    EXPECT_FALSE(dvx::token::attach_session_open());
    expect_session_cleaned_up();
}

TEST_F(TokenPolicyTest, OtherEditionsOpenNoReaderAtAttach) {
    install("Software", reader::demo_reader());
    dvx::module::attach_token_session();
    EXPECT_FALSE(dvx::token::attach_session_open());
    EXPECT_EQ(0u, rdr->request_count());
    dvx::module::detach_token_session();
}

}  // namespace
}  // namespace token_test
