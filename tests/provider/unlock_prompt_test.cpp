// The unlock of a session user whose Windows password nobody keeps, on each token edition: the
// user is asked for it, may decline, and a token put in while the prompt is up still gives the
// account it holds.
#include <functional>
#include <string>

#include "dialogs/dialog_templates.h"
#include "logon/logon_ui.h"
#include "logon/stored_credential.h"
#include "module/logon_ui_binding.h"
#include "sso/sso_store.h"
#include "token_tile_fixture.h"

namespace tile_test {
namespace {

using dvx::dialogs::dlg_password_prompt;
using dvx::dialogs::dlg_wait_message;

const char* const declined_line =
    "Windows password prompt cancelled and no single sign-on account found: the unlock is not finished.";

std::string edition_name(const ::testing::TestParamInfo<std::string>& p) {
    return p.param == "E-Tessera" ? std::string("ETessera") : p.param;
}

class UnlockPromptTest : public TokenTileTest {
protected:
    void SetUp() override {
        TokenTileTest::SetUp();
        dvx::module::bind_logon_ui();  // the prompt is the dialog, as the module binds it at load
        // bob's session: no stored credential of his, and the token's store is empty.
        dvx::host::machine().set_session_user(u"bob", u"PC1");
        dvx::host::ui_model().on_shown = [this](const dvx::host::WindowState& w) {
            if (w.tmpl->id == dlg_password_prompt) {
                ++prompts;
                if (on_prompt) on_prompt();
            }
            if (w.tmpl->id == dlg_wait_message && on_store_read) {
                const auto* text = w.control(1039);
                if (text && dvx::host::to_utf8(text->text).find("Reading data") != std::string::npos) on_store_read();
            }
        };
    }
    void TearDown() override {
        dvx::host::ui_model().on_shown = nullptr;
        dvx::logon::reset_logon_ui();
        TokenTileTest::TearDown();
    }
    void unlock(Serialized& s) {
        offer(CPUS_UNLOCK_WORKSTATION);
        select();
        type(4, u"Secret12");
        serialize(s);
    }

    int prompts = 0;
    std::function<void()> on_prompt;
    std::function<void()> on_store_read;
};

// Cancel is the user's answer: the store has nothing more to give, so the unlock ends without a
// credential instead of asking again. (A second prompt would be answered with a typed password.)
TEST_P(UnlockPromptTest, CancelAtTheWindowsPasswordPromptEndsTheUnlock) {
    auto& ui = dvx::host::ui_model();
    ui.escape();
    ui.type(1000, u"Typed-pass");
    ui.click(1);
    Serialized s;
    unlock(s);
    EXPECT_EQ(S_OK, s.hr);
    EXPECT_EQ(CPGSR_NO_CREDENTIAL_NOT_FINISHED, s.response) << log_text();
    EXPECT_EQ(1, prompts);
    EXPECT_EQ(nullptr, s.s.rgbSerialization);
    EXPECT_EQ(0u, s.s.cbSerialization);
    EXPECT_TRUE(log_has("User pressed cancel when prompted to enter Windows password."));
    EXPECT_TRUE(log_has(declined_line));
    EXPECT_EQ(u"", string_value(4));
    EXPECT_FALSE(rdr->lock_held());
    EXPECT_EQ(0u, drv->live_pids());

    // The next attempt asks again and takes what the user types.
    ui.script.clear();
    ui.type(1000, u"Typed-pass");
    ui.click(1);
    Serialized again;
    unlock(again);
    EXPECT_EQ(CPGSR_RETURN_CREDENTIAL_FINISHED, again.response) << log_text();
    EXPECT_EQ(2, prompts);
}

// The token leaves as the store starts reading it and nobody puts it back while the card message
// waits; it is back while the prompt is up, and the store, asked once more after the Cancel,
// gives its account.
TEST_P(UnlockPromptTest, TokenPutInBeforeTheStoreIsAskedAgainGivesItsAccount) {
    remember(u"bob", u"Bob-pass");
    dvx::sso::clear_sso_cache();
    bool removed = false;
    on_store_read = [&] {
        if (removed) return;
        removed = true;
        set_card(false);
    };
    on_prompt = [&] { set_card(true); };
    Serialized s;
    unlock(s);  // nothing scripted: the prompt gets Escape
    EXPECT_TRUE(removed);
    EXPECT_EQ(1, prompts);
    EXPECT_EQ(CPGSR_RETURN_CREDENTIAL_FINISHED, s.response) << log_text();
    EXPECT_TRUE(log_has("User pressed cancel when prompted to enter Windows password."));
    EXPECT_FALSE(log_has(declined_line));
    EXPECT_EQ(u"Bob-pass", string_value(4));
}

INSTANTIATE_TEST_SUITE_P(Editions, UnlockPromptTest, ::testing::Values("E-Tessera", "BIO", "Bastion", "Roamer"),
                         edition_name);

}  // namespace
}  // namespace tile_test
