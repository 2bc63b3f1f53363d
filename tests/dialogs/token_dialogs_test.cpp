// The token dialogs on the window model with the token faked: the locked-token choice, the
// challenge-response dialog (groups, hexadecimal filtering, focus moves, the response handed to
// the token, the editions without it), the new password after a remote reset, and the card
// message waiting for insertion or removal.
#include "dialogs/password_dialogs.h"
#include "dialogs/token_dialogs.h"
#include "dialogs_fixture.h"

namespace dialogs_test {
namespace {

using namespace dvx::dialogs;
using dvx::platform::id_cancel;
using dvx::platform::id_ok;

// Each dialog runs against a scripted window model: the clicks and typing queued before a dialog
// function is called are played back in order while it runs, and closed(id) gives that window as
// it stood when it closed.
class TokenDialogsTest : public DialogsTest {
protected:
    void SetUp() override {
        DialogsTest::SetUp();
        // Every test starts on the "E-Tessera" edition of the faked token; some switch to "Roamer"
        // or "Software" to reach the other branches.
        fakes().platform = "E-Tessera";
    }
    // Splits a 16-character response into four groups of four and types each into the edits 1035
    // to 1038 in turn; for the 15 digits "0123456789ABCDE" the last edit gets only "CDE", because
    // substr stops at the string's end.
    void type_response(const std::u16string& text) {
        for (std::uint32_t i = 0; i < 4; ++i) ui_model().type(1035 + i, text.substr(4 * i, 4));
    }
};

TEST_F(TokenDialogsTest, LockedTokenClosesOnlyWithItsTwoButtons) {
    ui_model().click(id_ok);  // not one of its buttons: ignored
    ui_model().click(1018);
    // The dialog returns the id of the button that closed it, and the transcript records the same
    // close.
    EXPECT_EQ(1018, locked_token_dialog());
    EXPECT_TRUE(transcript_has("close 115 -> 1018"));
    EXPECT_EQ(0, fakes().sessions);  // no remote reset was started
    EXPECT_NE(std::u16string::npos, closed(115).control(1020)->text.find(u"The e-tessera is locked now."));
}

// A single Cancel closes the dialog, so what is checked is its state as shown: the challenge and
// serial split into groups, the first response edit focused, and OK disabled while no response is
// typed; the cancelled dialog returns 2.
TEST_F(TokenDialogsTest, ChallengeAndSerialStandInGroupsAndTheFocusStartsAtTheResponse) {
    ui_model().click(id_cancel);
    EXPECT_EQ(2, challenge_response_dialog());
    const auto& w = closed(116);
    EXPECT_EQ(u"0123", w.control(1021)->text);
    EXPECT_EQ(u"CDEF", w.control(1024)->text);
    EXPECT_EQ(u"0011", w.control(1027)->text);
    EXPECT_EQ(u"EEFF", w.control(1034)->text);
    EXPECT_EQ(1035u, w.focus);
    EXPECT_FALSE(w.control(id_ok)->enabled);
    EXPECT_FALSE(fakes().session_open);  // a cancelled reset ends the reader session
}

TEST_F(TokenDialogsTest, ResponseEditsKeepOnlyHexDigitsAndPassTheFocusOn) {
    // Only hexadecimal digits stay in an edit: the G of "12G" is dropped, and the final "124"
    // leaves three digits, too few for the focus to move on.
    for (const char16_t* typed : {u"1", u"12", u"12G", u"124"}) ui_model().type(1035, typed);
    ui_model().click(id_cancel);
    challenge_response_dialog();
    EXPECT_EQ(u"124", closed(116).control(1035)->text);
    EXPECT_EQ(1035u, closed(116).focus);

    // Four digits, lowercase included, fill the group and move the focus on to the next edit,
    // 1036.
    ui_model().type(1035, u"12a4");
    ui_model().click(id_cancel);
    challenge_response_dialog();
    EXPECT_EQ(1036u, closed(116).focus);

    // With 15 digits the last group holds only three, so OK stays disabled and the focus stays in
    // the last edit.
    type_response(u"0123456789ABCDE");  // 15 digits
    ui_model().click(id_cancel);
    challenge_response_dialog();
    EXPECT_FALSE(closed(116).control(id_ok)->enabled);
    EXPECT_EQ(1038u, closed(116).focus);

    // A complete 16-digit response enables OK; the click closes the dialog with 1, the focus ends
    // on OK, and the text reaches the token once, as typed.
    type_response(u"0123456789ABCDEF");
    ui_model().click(id_ok);
    EXPECT_EQ(1, challenge_response_dialog());
    EXPECT_EQ(static_cast<std::uint32_t>(id_ok), closed(116).focus);
    ASSERT_EQ(1u, fakes().responses.size());
    EXPECT_EQ("0123456789ABCDEF", fakes().responses[0]);
}

TEST_F(TokenDialogsTest, WrongResponseAndDriverFailureAreShown) {
    // "FFFFFFFFFFFFFFFF" is not the response the fake accepts, so OK shows one message box, logs
    // the failure and the dialog still ends with 2.
    type_response(u"FFFFFFFFFFFFFFFF");
    ui_model().click(id_ok);
    EXPECT_EQ(2, challenge_response_dialog());
    ASSERT_EQ(1u, ui_model().message_boxes.size());
    EXPECT_EQ(u"Incorrect response string.", ui_model().message_boxes[0].text);
    EXPECT_TRUE(log_has("Remote Pin reset authentication failed. Windows last error")) << log_text();

    // A non-zero reader status from the driver is added to the log as its number.
    fakes().response_status.reader_status = 8;
    type_response(u"FFFFFFFFFFFFFFFF");
    ui_model().click(id_ok);
    EXPECT_EQ(2, challenge_response_dialog());
    EXPECT_TRUE(log_has("Driver return status: 8.")) << log_text();
}

TEST_F(TokenDialogsTest, RemoteResetOnRoamerIsNotSupported) {
    // On the "Roamer" edition the OK click only shows the unsupported message, and nothing is
    // handed to the token.
    fakes().platform = "Roamer";
    type_response(u"0123456789ABCDEF");
    ui_model().click(id_ok);
    EXPECT_EQ(2, challenge_response_dialog());
    ASSERT_EQ(1u, ui_model().message_boxes.size());
    EXPECT_EQ(u"This operation is not supported yet.", ui_model().message_boxes[0].text);
    EXPECT_EQ(0x30u, ui_model().message_boxes[0].style);
    EXPECT_TRUE(fakes().responses.empty());
}

TEST_F(TokenDialogsTest, RemoteResetLeadsToTheNewPasswordAndEndsTheSession) {
    // Choosing 1019 on the locked-token dialog leads on to the challenge-response dialog and, once
    // the lowercase response is accepted, to the new-password dialog, which the last three steps
    // fill in and confirm.
    ui_model().click(1019);
    type_response(u"0123456789abcdef");
    fakes().accepted_response = "0123456789abcdef";
    ui_model().click(id_ok);
    ui_model().type(1017, u"fresh1");
    ui_model().type(1019, u"fresh1");
    ui_model().click(id_ok);
    EXPECT_EQ(1019, locked_token_dialog());
    ASSERT_EQ(1u, fakes().reset_passwords.size());
    EXPECT_EQ("fresh1", fakes().reset_passwords[0]);
    EXPECT_EQ(1, closed(109).result);
    EXPECT_TRUE(log_has("Dorvanix password has been successfully reset.")) << log_text();
    EXPECT_FALSE(fakes().session_open);
}

TEST_F(TokenDialogsTest, NewPasswordReportsTheTokensLengthLimits) {
    struct Case {
        int result;
        std::uint32_t reader_status;
        const char16_t* message;
    };
    // Each reset result from the fake maps to its own message box, and the dialog then ends with 2
    // rather than 1; the box list is cleared first so each pass counts only its own box.
    for (const Case& c : {Case{25, 0, u"Password is too short. Minimum password length is 4"},
                          Case{26, 0, u"Password is too long. Maximum password length is 16"},
                          Case{7, 0, u"Reset Dorvanix\u00AE password failed."}}) {
        ui_model().message_boxes.clear();
        fakes().reset_result = c.result;
        fakes().reset_status.reader_status = c.reader_status;
        ui_model().type(1017, u"abc");
        ui_model().type(1019, u"abc");
        ui_model().click(id_ok);
        EXPECT_EQ(2, new_password_dialog());
        ASSERT_EQ(1u, ui_model().message_boxes.size());
        EXPECT_EQ(c.message, ui_model().message_boxes[0].text);
    }
}

TEST_F(TokenDialogsTest, RemovalMessageClosesAtOnceWhenTheTokenIsAlreadyGone) {
    fakes().present = false;
    // The first look already finds no token, so the removal message closes with 1 after a single
    // query, shows its OK button and leaves no timer.
    EXPECT_EQ(1, card_removal_dialog());
    EXPECT_EQ(1, fakes().presence_queries);
    EXPECT_TRUE(closed(118).control(id_ok)->visible);
    EXPECT_TRUE(closed(118).timers.empty());
}

TEST_F(TokenDialogsTest, InsertionMessageLooksEveryHalfSecondUntilATokenIsThere) {
    fakes().present = false;
    // Looks come every 500 ms: the look at 500 still finds no token, the token appears 700 ms in,
    // and the look at 1000 ms closes the message with 1; the insertion message keeps its OK button
    // hidden.
    const std::uint64_t start = dvx::host::machine().now_ms();
    // The token arrives between the first and the second look.
    dvx::host::machine().at(700, [] { fakes().present = true; });
    EXPECT_EQ(1, card_insertion_dialog());
    EXPECT_FALSE(closed(118).control(id_ok)->visible);
    EXPECT_EQ(start + 1000, dvx::host::machine().now_ms());
    EXPECT_TRUE(transcript_has("close 118 -> 1"));
}

TEST_F(TokenDialogsTest, EscapeDoesNotEndTheWaitForTheToken) {
    struct Case {
        const char* name;
        bool present_at_start;
        int (*dialog)();
    };
    // Insertion waits for a token to appear and removal for it to go; in both, the queued escape
    // is recorded but the message ends only when a look sees the change.
    for (const Case& c : {Case{"insertion", false, card_insertion_dialog}, Case{"removal", true, card_removal_dialog}}) {
        SCOPED_TRACE(c.name);
        fakes().present = c.present_at_start;
        const bool arrives = !c.present_at_start;
        const std::uint64_t start = dvx::host::machine().now_ms();
        dvx::host::machine().at(700, [arrives] { fakes().present = arrives; });
        ui_model().escape();
        EXPECT_EQ(1, c.dialog());
        EXPECT_EQ(start + 1000, dvx::host::machine().now_ms());  // closed by the look after the change
        EXPECT_TRUE(transcript_has("escape"));
        // Cleared so that the next case's check sees only its own escape.
        ui_model().transcript.clear();
    }
    // show_card_message with true shows OK: the escape still does nothing, and the click closes
    // the message with 1.
    ui_model().escape();
    ui_model().click(id_ok);
    EXPECT_EQ(1, show_card_message("Remove your token.", true));
    EXPECT_TRUE(transcript_has("click 1"));
}

TEST_F(TokenDialogsTest, AFailedQueryKeepsTheMessageOpenAndOtherEditionsDoNotWait) {
    // A failing presence query never closes the insertion message, which ends with 2 when the
    // script runs out.
    fakes().presence_ok = false;
    EXPECT_EQ(2, card_insertion_dialog());  // gave up at the script's end, never closed by a look
    // On the "Software" edition the removal message makes no presence query at all and closes with
    // the OK click.
    fakes().platform = "Software";
    fakes().presence_queries = 0;
    fakes().present = false;
    ui_model().click(id_ok);
    EXPECT_EQ(1, card_removal_dialog());
    EXPECT_EQ(0, fakes().presence_queries);
}

}  // namespace
}  // namespace dialogs_test
