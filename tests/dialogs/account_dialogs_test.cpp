// The logon-as countdown, the options dialog and the account list.
#include "dialogs/account_dialogs.h"
#include "dialogs/dialogs_state.h"
#include "dialogs_fixture.h"
#include "logon/default_user.h"
#include "logon/logon_flags.h"

namespace dialogs_test {
namespace {

using namespace dvx::dialogs;
using dvx::platform::id_cancel;
using dvx::platform::id_ok;

// The buffer starts zeroed, so the result ends at the first null and is empty when no default user
// is stored.
std::u16string default_user() {
    char16_t name[512] = {};
    dvx::logon::get_default_user(name, sizeof name);
    return name;
}

class LogonAsTest : public DialogsTest {};

// Three remembered accounts and no default user: the countdown runs out by itself, picks the first
// entry, makes it the default user and clears need_authentication.
TEST_F(LogonAsTest, ThreeAccountsWithoutDefaultCountDownToTheFirst) {
    remember({u"anna", u"bert", u"cleo"});
    dvx::logon::logon_flags().need_authentication = 1;
    const auto start = dvx::host::machine().now_ms();
    EXPECT_EQ(logon_as_dialog(), 1);
    // The virtual clock moves 8100 ms, that is 81 ticks of 100 ms, the same count the state keeps
    // in logon_as_ticks.
    EXPECT_EQ(dvx::host::machine().now_ms() - start, 8100u);  // 81 ticks of 100 ms, virtual
    const auto& w = closed(104);
    const auto* combo = w.control(1001);
    ASSERT_EQ(combo->items.size(), 3u);
    EXPECT_EQ(combo->items[0], u"anna");
    EXPECT_EQ(combo->selection, 0);
    EXPECT_EQ(w.control(1006)->position, 70u);
    EXPECT_EQ(w.control(1006)->range_high, 70u);
    EXPECT_EQ(dialogs_state().logon_as_ticks, 81u);
    EXPECT_EQ(default_user(), u"anna");
    EXPECT_EQ(dvx::logon::logon_flags().need_authentication, 0u);
    // The countdown ending on its own calls neither the tile fake nor the secret fake.
    EXPECT_TRUE(fakes().tile_user.empty());  // the countdown takes no selection
}

// The clicks, keys and waits are set on the window model before the dialog runs. A key after 1000
// ms, that is 10 ticks of 100 ms, freezes the bar at 10, and the 20000 ms wait after it no longer
// moves it.
TEST_F(LogonAsTest, KeyPressStopsTheCountdownThenOkTakesTheSelection) {
    remember({u"anna", u"bert"});
    ui_model().wait(1000);
    ui_model().key(dvx::platform::KeyEvent::key_down);
    ui_model().wait(20000);
    ui_model().select(1001, 1);
    ui_model().click(id_ok);
    EXPECT_EQ(logon_as_dialog(), 1);
    EXPECT_EQ(closed(104).control(1006)->position, 10u);
    // OK hands the selected account and its stored password, here pw-bert as remember builds it,
    // to the tile and secret fakes and makes it the default user.
    EXPECT_EQ(fakes().tile_user, u"bert");
    EXPECT_EQ(fakes().tile_password, u"pw-bert");
    EXPECT_EQ(fakes().secret, u"pw-bert");
    EXPECT_EQ(default_user(), u"bert");
    EXPECT_TRUE(log_has("WM_KEYDOWN"));
    EXPECT_TRUE(log_has("Stop progress bar"));
}

// Cancel returns 0 and keeps need_authentication at 1.
TEST_F(LogonAsTest, CancelAsksForAuthenticationAndNoAccountClosesAtOnce) {
    remember({u"anna"});
    ui_model().click(id_cancel);
    EXPECT_EQ(logon_as_dialog(), 0);
    EXPECT_EQ(dvx::logon::logon_flags().need_authentication, 1u);
    EXPECT_TRUE(log_has("Cancel auto logon"));

    // Zeroing the storage leaves no account, so the dialog closes at once with 0 and clears
    // need_authentication.
    fakes().stored.fill(0);
    dvx::logon::logon_flags().need_authentication = 1;
    EXPECT_EQ(logon_as_dialog(), 0);
    EXPECT_EQ(dvx::logon::logon_flags().need_authentication, 0u);
}

class OptionsTest : public DialogsTest {};

// Each case sets the edition, strategy, info word, sync flag and preboot name, and checks whether
// the Change button (id 4) ends up enabled. Strategy 2 disables it for Software but not for
// Roamer, info word 1 disables it for Bastion, and with sync on a preboot name equal to the
// default user regardless of case ("ANNA" against "anna") disables it while "bert" does not.
TEST_F(OptionsTest, ChangeButtonFollowsTheDriverAndTheSyncPolicy) {
    struct Case {
        const char* platform;
        std::uint8_t strategy;
        std::uint32_t info_word;
        int sync;
        const char* preboot;
        bool enabled;
    };
    const Case cases[] = {
        {"Software", 0, 0, 0, "x", true},   {"Software", 2, 0, 0, "x", false}, {"Roamer", 2, 0, 0, "x", true},
        {"Bastion", 0, 1, 0, "x", false},   {"Software", 0, 0, 1, "ANNA", false},
        {"Software", 0, 0, 1, "bert", true},
    };
    dvx::logon::set_default_user(u"anna");
    for (const Case& c : cases) {
        fakes().platform = c.platform;
        fakes().strategy = c.strategy;
        fakes().info_word = c.info_word;
        fakes().sync = c.sync;
        fakes().preboot = c.preboot;
        // OK is queued again for each case because every options_dialog call uses up its own
        // click.
        ui_model().click(id_ok);
        EXPECT_EQ(options_dialog(), 1);
        EXPECT_EQ(closed(106).control(4)->enabled, c.enabled) << c.platform << int(c.strategy) << c.preboot;
    }
    EXPECT_TRUE(log_has("Change Dorvanix\xAE Password button is disabled."));
}

// Button 4 opens the change dialog (107). The queued Cancel closes that inner dialog, and
// options_dialog then returns the button's id.
TEST_F(OptionsTest, ChosenButtonOpensItsDialog) {
    ui_model().click(4);
    ui_model().click(id_cancel);  // in the change dialog
    EXPECT_EQ(options_dialog(), 4);
    EXPECT_TRUE(ui_model().closed.count(107));
}

class AccountsTest : public DialogsTest {};

// The list is sorted, so indexes 0 and 2 select anna and cleo. Button 3 removes both, and 1015
// saves once, leaving only bert and a disabled Save button.
TEST_F(AccountsTest, DeleteSelectedThenSave) {
    remember({u"cleo", u"anna", u"bert"});
    ui_model().select(1007, 0);  // sorted: anna, bert, cleo
    ui_model().select(1007, 2);
    ui_model().click(3);
    ui_model().click(1015);
    EXPECT_EQ(sso_accounts_dialog(), 1015);
    const auto& w = closed(105);
    EXPECT_EQ(w.control(1007)->items, std::vector<std::u16string>{u"bert"});
    EXPECT_FALSE(w.control(1015)->enabled);
    EXPECT_EQ(fakes().saves, 1);
    std::uint32_t index = 0;
    // The saved blob is parsed back from the fake storage to check that the stored record holds
    // one account.
    ASSERT_EQ(dvx::sso::parse_sso_blob(fakes().stored.data(), dvx::sso::sso_blob_size, nullptr, &index), 1);
    ASSERT_EQ(dvx::sso::sso_account_count(), 1u);
    EXPECT_EQ(std::u16string(dvx::sso::sso_account_name(0)), u"bert");
    EXPECT_TRUE(ui_model().closed.count(117) == 0);  // no wait message outside the token editions
}

// On the BIO edition, saving hides the accounts dialog and shows the wait message (117), which is
// closed again once saving ends.
TEST_F(AccountsTest, TokenEditionWaitsWhileSavingAndCancelSavesNothing) {
    remember({u"anna"});
    fakes().platform = "BIO";
    ui_model().click(1015);
    EXPECT_EQ(sso_accounts_dialog(), 1015);
    EXPECT_FALSE(closed(105).visible);
    EXPECT_EQ(closed(117).control(1039)->text, u"Please wait without removing your smart card or token...");
    EXPECT_EQ(dialogs_state().wait_message.window, 0u);

    // Cancel returns 2 and leaves the save count at the 1 from the first run, so nothing more was
    // written.
    ui_model().click(id_cancel);
    EXPECT_EQ(sso_accounts_dialog(), 2);
    EXPECT_EQ(fakes().saves, 1);
}

}  // namespace
}  // namespace dialogs_test
