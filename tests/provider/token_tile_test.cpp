// The tile's token branches on each token edition: the unlock proves the password to the card
// ("E-Tessera", "BIO") or to the driver's token commands ("Bastion", "Roamer"), waits for the
// token, tells the user about a wrong password and a locked token, and changes the token
// password; the module's binding is undone by its reset.
#include <functional>

#include "dialogs/password_dialogs.h"
#include "logon/dorvanix_password_change.h"
#include "logon/password_check.h"
#include "logon/stored_credential.h"
#include "token/card_wait.h"
#include "token_tile_fixture.h"

namespace tile_test {
namespace {

using dvx::dialogs::dlg_card_message;
using dvx::dialogs::dlg_token_locked;

std::string edition_name(const ::testing::TestParamInfo<std::string>& p) {
    return p.param == "E-Tessera" ? std::string("ETessera") : p.param;
}

TEST_P(TokenTileTest, RightPasswordUnlocksAndLeavesTheReaderIdle) {
    unlock_ready();
    EXPECT_EQ(CPGSR_RETURN_CREDENTIAL_FINISHED, unlock_with(u"Secret12")) << log_text();
    EXPECT_FALSE(rdr->lock_held());
    EXPECT_FALSE(rdr->powered());
    EXPECT_EQ(0u, rdr->open_handles());
    EXPECT_EQ(0u, drv->live_pids());
    EXPECT_FALSE(shown(dlg_card_message));
    if (!through_driver()) {
        EXPECT_TRUE(log_has("User has entered the correct password."));
    }
}

TEST_P(TokenTileTest, WrongPasswordsAreRefusedUntilTheTokenLocks) {
    unlock_ready();
    EXPECT_EQ(CPGSR_NO_CREDENTIAL_NOT_FINISHED, unlock_with(u"wrong-1"));
    EXPECT_TRUE(box_said("The password that you have entered is incorrect.")) << log_text();
    EXPECT_FALSE(shown(dlg_token_locked));
    for (int attempt = 0; attempt < 3 && !shown(dlg_token_locked); ++attempt)
        EXPECT_EQ(CPGSR_NO_CREDENTIAL_NOT_FINISHED, unlock_with(u"wrong-2"));
    EXPECT_TRUE(shown(dlg_token_locked)) << log_text();
    // Locked: the right password no longer opens it.
    EXPECT_EQ(CPGSR_NO_CREDENTIAL_NOT_FINISHED, unlock_with(u"Secret12"));
    EXPECT_FALSE(rdr->lock_held());
}

TEST_P(TokenTileTest, UnlockWaitsUntilTheTokenIsInserted) {
    unlock_ready();
    set_card(false);
    dvx::host::machine().at(1500, [this] { set_card(true); });
    EXPECT_EQ(CPGSR_RETURN_CREDENTIAL_FINISHED, unlock_with(u"Secret12")) << log_text();
    EXPECT_TRUE(shown(dlg_card_message));
}

TEST_P(TokenTileTest, TokenPasswordChangesAndTheOldOneStopsWorking) {
    ASSERT_EQ(1, dvx::logon::change_dorvanix_password("Secret12", "Autumn34", 1)) << log_text();
    EXPECT_EQ(0u, dvx::logon::check_preboot_password("Autumn34", 0)) << log_text();
    EXPECT_NE(0u, dvx::logon::check_preboot_password("Secret12", 0));
    EXPECT_FALSE(rdr->lock_held());
    EXPECT_EQ(0u, drv->live_pids());
}

TEST_P(TokenTileTest, RefusedChangeIsShownAndKeepsThePassword) {
    EXPECT_EQ(0, dvx::logon::change_dorvanix_password("Wrong-old1", "Autumn34", 1));
    EXPECT_FALSE(dvx::host::ui_model().message_boxes.empty());
    EXPECT_EQ(0u, dvx::logon::check_preboot_password("Secret12", 0)) << log_text();
}

TEST_P(TokenTileTest, ModuleResetUnbindsTheTokenLayer) {
    EXPECT_NE(nullptr, dvx::token::token_ui_hooks().card_insertion_dialog);
    EXPECT_NE(nullptr, dvx::token::token_ui_hooks().logon_scenario);
    EXPECT_NE(nullptr, dvx::logon::token_password_paths().check);
    dvx::module::reset_process_state();
    EXPECT_EQ(nullptr, dvx::token::token_ui_hooks().card_insertion_dialog);
    EXPECT_EQ(nullptr, dvx::logon::token_password_paths().check);
    EXPECT_EQ(nullptr, dvx::logon::token_password_paths().change);
}

// The password prompt checks with reporting on: a wrong password is told, and a token locked
// by wrong passwords brings the locked-token dialog, as at unlock.
TEST_P(TokenTileTest, PasswordPromptTellsAWrongPasswordAndTheLockedToken) {
    auto& ui = dvx::host::ui_model();
    for (int attempt = 0; attempt < 5 && !shown(dlg_token_locked); ++attempt) {
        ui.type(1000, u"wrong-2");
        ui.click(dvx::platform::id_ok);
        EXPECT_EQ(0, dvx::dialogs::prompt_dorvanix_password(nullptr, nullptr));
    }
    EXPECT_TRUE(box_said("The password that you have entered is incorrect.")) << log_text();
    EXPECT_TRUE(shown(dlg_token_locked)) << log_text();
}

// On the card editions the card judges the password: a driver that cannot tell its generation
// (here busy at the user-id query) does not make the right password wrong.
TEST_P(TokenTileTest, CardJudgesThePasswordWhenTheDriverCannotTellItsGeneration) {
    if (through_driver()) GTEST_SKIP() << "the driver itself checks the password on this edition";
    drv->fail_command(sim::QRVSEC_GET_DATA_BY_TAG, sim::Fault::status(0x8080));
    EXPECT_EQ(0u, dvx::logon::check_preboot_password("Secret12", 0)) << log_text();
    EXPECT_EQ(0u, drv->pending_faults());
    EXPECT_NE(0u, dvx::logon::check_preboot_password("wrong-1", 0));
}

// A user policy that asks for neither the password nor the finger still asks for the password
// at unlock: any other text does not unlock.
TEST_P(TokenTileTest, UnlockWithNeitherFactorRequiredStillChecksThePassword) {
    if (!through_driver()) GTEST_SKIP() << "the driver's authentication mode belongs to Bastion and Roamer";
    drv->config().authentication_mode = 0;
    unlock_ready();
    EXPECT_EQ(CPGSR_NO_CREDENTIAL_NOT_FINISHED, unlock_with(u"not-the-password")) << log_text();
    EXPECT_TRUE(log_has("In the user policy, password and fingerprint authentication are not required."));
    EXPECT_TRUE(log_has("For security reason, at least password authentication is required."));
    EXPECT_EQ(CPGSR_RETURN_CREDENTIAL_FINISHED, unlock_with(u"Secret12")) << log_text();
}

INSTANTIATE_TEST_SUITE_P(Editions, TokenTileTest, ::testing::Values("E-Tessera", "BIO", "Bastion", "Roamer"),
                         edition_name);

class WrongTokenTest : public TokenTileTest {};

// Another token in the reader: the user is asked to take it out and put in the logon token.
TEST_P(WrongTokenTest, AnotherTokenIsRefusedUntilTheLogonTokenReturns) {
    unlock_ready();
    if (through_driver()) {
        auto& serial = drv->config().serial_number;
        serial[15] = static_cast<std::uint8_t>(serial[15] ^ 0xFF);
        dvx::host::machine().at(1500, [this] {
            auto& s = drv->config().serial_number;
            s[15] = s[7];
        });
    } else {
        reader::CardConfig logon_card = rdr->config().card;
        for (auto& df : rdr->config().card.dfs)
            if (df.keys) (*df.keys)[1][0] = static_cast<std::uint8_t>((*df.keys)[1][0] ^ 0xFF);
        dvx::host::machine().at(1500, [this] { set_card(false); });
        dvx::host::machine().at(3000, [this, logon_card] {
            rdr->config().card = logon_card;
            set_card(true);
        });
    }
    EXPECT_EQ(CPGSR_RETURN_CREDENTIAL_FINISHED, unlock_with(u"Secret12")) << log_text();
    EXPECT_TRUE(shown(dlg_card_message));
    EXPECT_TRUE(log_has(through_driver() ? "The serial number of the e-Tessera is different."
                                         : "The user may has inserted an incorrect smart card."))
        << log_text();
}

INSTANTIATE_TEST_SUITE_P(Editions, WrongTokenTest, ::testing::Values("E-Tessera", "Bastion"),
                         edition_name);

}  // namespace
}  // namespace tile_test

namespace tile_test {
namespace {

// How a failed check of the token password is told to the user, by what the token answered.
struct CheckFailure {
    const char* edition;
    const char* name;
    std::function<void(reader::ReaderSim&, sim::SecurityDriver&)> inject;
    const char* log_line;  // in the log
    const char* box;       // part of the message box shown, or null when none may be shown
};

const CheckFailure check_failures[] = {
    {"E-Tessera", "card status word",
     [](reader::ReaderSim& r, sim::SecurityDriver&) { r.fail_instruction(0x20, reader::Fault::status_word(0x6A88)); },
     "Password verification failed. Smart card status: 0x6A 0x88", ""},
    {"E-Tessera", "reader status",
     [](reader::ReaderSim& r, sim::SecurityDriver&) { r.fail_instruction(0x20, reader::Fault::reader_status(11)); },
     "Password verification failed. Driver return status: 0xB", "A reader detected malfunction"},
    {"E-Tessera", "failed DeviceIoControl",
     [](reader::ReaderSim& r, sim::SecurityDriver&) { r.fail_instruction(0x20, reader::Fault::windows_error(31)); },
     "Password verification failed.", ""},
    {"Bastion", "fingerprint wanted",
     [](reader::ReaderSim&, sim::SecurityDriver& d) {
         d.fail_sub_function(sim::QRVSEC_LOW_LEVEL_COMMAND, 19, sim::Fault::sub_status(0x02000005));
     },
     "Starting of fingerprint authentication.", nullptr},
    {"Roamer", "other status",
     [](reader::ReaderSim&, sim::SecurityDriver& d) {
         d.fail_sub_function(sim::QRVSEC_LOW_LEVEL_COMMAND, 19, sim::Fault::sub_status(0x1234));
     },
     "Authentication failed. Status: 0x1234", "The password that you have entered is incorrect."},
};

class CheckFailureTest : public TokenTileTest {};

TEST_P(CheckFailureTest, EachAnswerOfTheTokenIsToldItsOwnWay) {
    for (const CheckFailure& f : check_failures) {
        if (edition() != f.edition) continue;
        SCOPED_TRACE(f.name);
        dvx::host::reset_ui_model();
        f.inject(*rdr, *drv);
        EXPECT_NE(0u, dvx::logon::check_preboot_password("Secret12", 1));
        EXPECT_TRUE(log_has(f.log_line)) << log_text();
        const auto& boxes = dvx::host::ui_model().message_boxes;
        if (!f.box) {
            EXPECT_TRUE(boxes.empty());
        } else {
            ASSERT_EQ(1u, boxes.size());
            EXPECT_NE(std::string::npos, dvx::host::to_utf8(boxes[0].text).find(f.box)) << dvx::host::to_utf8(boxes[0].text);
        }
        EXPECT_FALSE(shown(dvx::dialogs::dlg_token_locked));
        EXPECT_FALSE(rdr->lock_held());
        rdr->clear_faults();
        drv->clear_faults();
        // The token still takes the right password afterwards.
        EXPECT_EQ(0u, dvx::logon::check_preboot_password("Secret12", 1)) << log_text();
    }
}

INSTANTIATE_TEST_SUITE_P(Editions, CheckFailureTest, ::testing::Values("E-Tessera", "Bastion", "Roamer"),
                         edition_name);

}  // namespace
}  // namespace tile_test
