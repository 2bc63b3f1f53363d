// The password prompt, the Dorvanix password check, authentication by policy and the change and
// new-password dialogs, driven through the host window model.
#include <algorithm>
#include <cstring>

#include "dialogs/dialogs_state.h"
#include "dialogs/password_dialogs.h"
#include "dialogs_fixture.h"
#include "platform/process.h"

namespace dialogs_test {
namespace {

using namespace dvx::dialogs;
using dvx::platform::id_cancel;
using dvx::platform::id_ok;

// The shared prompt buffer has to be all zeros once a prompt returns, whatever the outcome.
bool prompt_buffer_is_zero() {
    const auto& b = dialogs_state().prompt_password;
    return std::all_of(b.begin(), b.end(), [](char c) { return c == 0; });
}

class PasswordPromptTest : public DialogsTest {};

// A 4-byte buffer receives "abc" and its terminator. size comes back as 9, the 8 characters plus
// the terminator, and the call still returns 1 with last_error 0.
TEST_F(PasswordPromptTest, SmallBufferGetsWhatFitsAndTheSizeNeeded) {
    fakes().correct_password = "abcdefgh";
    ui_model().type(1000, u"abcdefgh");
    ui_model().click(id_ok);
    char buffer[4] = {'x', 'x', 'x', 'x'};
    std::uint32_t size = sizeof buffer;
    EXPECT_EQ(prompt_dorvanix_password(buffer, &size), 1);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(size, 9u);
    EXPECT_EQ(dvx::platform::last_error(), 0u);
    EXPECT_TRUE(prompt_buffer_is_zero());
    // The prompt is owned by the desktop and shows the label and the translated buttons.
    const auto& w = closed(103);
    EXPECT_EQ(w.owner, dvx::platform::desktop_window());
    EXPECT_EQ(w.control(1013)->text, u"Dorvanix\u00AE password:");
    EXPECT_EQ(w.caption, u"Dorvanix\u00AE Security Suite");
    EXPECT_EQ(w.focus, 1000u);
}

// With both case rules set, the lowercase one decides: "MiXeD1" is checked as "mixed1".
TEST_F(PasswordPromptTest, CasePolicyLowerWinsWhenBothAreSet) {
    struct Case {
        bool upper, lower;
        const char* checked;
    };
    for (const Case c : {Case{true, false, "MIXED1"}, Case{false, true, "mixed1"}, Case{true, true, "mixed1"}}) {
        fakes().upper = c.upper;
        fakes().lower = c.lower;
        fakes().checked.clear();
        ui_model().type(1000, u"MiXeD1");
        ui_model().click(id_ok);
        // Null buffer and size are passed because only the password given to the check is looked
        // at.
        prompt_dorvanix_password(nullptr, nullptr);
        ASSERT_EQ(fakes().checked.size(), 1u);
        EXPECT_EQ(fakes().checked[0], c.checked);
    }
}

// A wrong password returns 0 and leaves its status in last_error and in the log. A Cancel returns
// 0 with last_error 0, an empty string and size 1 for the terminator, and clears the prompt label.
TEST_F(PasswordPromptTest, WrongPasswordAndCancelLeaveNothingBehind) {
    ui_model().type(1000, u"guess");
    ui_model().click(id_ok);
    char buffer[32] = {};
    std::uint32_t size = sizeof buffer;
    EXPECT_EQ(prompt_dorvanix_password(buffer, &size), 0);
    EXPECT_EQ(dvx::platform::last_error(), fakes().wrong_status);
    EXPECT_TRUE(log_has("User has entered an invalid password. Status: 0x80000005"));
    EXPECT_TRUE(prompt_buffer_is_zero());

    ui_model().type(1000, u"typed then cancelled");
    ui_model().click(id_cancel);
    size = sizeof buffer;
    EXPECT_EQ(prompt_dorvanix_password(buffer, &size), 0);
    EXPECT_EQ(dvx::platform::last_error(), 0u);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(size, 1u);
    EXPECT_TRUE(prompt_buffer_is_zero());
    EXPECT_TRUE(dialogs_state().prompt_label.empty());
}

// A dialog that cannot be created asks nobody: the prompt answers neither OK nor Cancel (0), so
// that a caller asking again after a Cancel does not ask for ever; the others cancel.
TEST_F(PasswordPromptTest, DialogThatCannotBeCreatedIsNoAnswer) {
    // Making templates 103, 107 and 109 missing causes all three dialogs to fail to open in the
    // same test.
    ui_model().missing_templates = {103, 107, 109};
    EXPECT_EQ(prompt_password("Label"), 0);
    EXPECT_EQ(prompt_dorvanix_password(nullptr, nullptr), 0);
    EXPECT_EQ(change_dorvanix_password_dialog(), 0);
    EXPECT_EQ(new_password_dialog(), 2);
    EXPECT_TRUE(log_has("Dialog 103 cannot be created."));
    // With no prompt shown, no password ever reaches the check.
    EXPECT_TRUE(fakes().checked.empty());
}

class AuthenticateTest : public DialogsTest {};

// A policy that asks for neither factor logs this and still asks for the password; the fingerprint
// is never captured.
TEST_F(AuthenticateTest, NeitherFactorStillAsksForThePassword) {
    fakes().password_factor = 0;
    fakes().fingerprint_factor = 0;
    ui_model().type(1000, u"secret");
    ui_model().click(id_ok);
    EXPECT_EQ(authenticate_by_policy(), 1);
    EXPECT_TRUE(log_has("In the user policy, password and fingerprint authentication are not required."));
    EXPECT_TRUE(log_has("For security reason, at least password authentication is required."));
    EXPECT_EQ(fakes().checked.size(), 1u);
    EXPECT_EQ(fakes().fingerprint_calls, 0);
}

// One fingerprint capture and no password in each case. Success with a match returns 1. A cancel,
// or any other status (logged in hex), returns 0 with no box. Success without a match returns 0
// and shows one error box.
TEST_F(AuthenticateTest, FingerprintOutcomes) {
    struct Case {
        std::uint32_t status;
        int match;
        int result;
        std::size_t boxes;
        const char* log;
    };
    const Case cases[] = {
        {0, 1, 1, 0, nullptr},
        {fingerprint_cancelled, 0, 0, 0, "User has canceled fingerprint authentication."},
        {0x17, 0, 0, 0, "Fingerprint authentication return: 0x17"},
        {0, 0, 0, 1, nullptr},
    };
    for (const Case& c : cases) {
        ui_model().message_boxes.clear();
        fakes().password_factor = 0;
        fakes().fingerprint_factor = 1;
        fakes().fingerprint_status = c.status;
        fakes().fingerprint_match = c.match;
        EXPECT_EQ(authenticate_by_policy(), c.result) << c.status;
        // The guard window is open during each capture and closed again before
        // authenticate_by_policy returns.
        EXPECT_TRUE(fakes().guard_open_during_capture);
        EXPECT_EQ(dialogs_state().fingerprint_guard.window, 0u);  // closed again
        EXPECT_EQ(ui_model().message_boxes.size(), c.boxes);
        if (c.log) {
            EXPECT_TRUE(log_has(c.log));
        }
    }
    // After the loop, the last box comes from the mismatch case, the only case that shows one.
    const auto& box = ui_model().message_boxes.back();
    EXPECT_EQ(box.text, u"Fingerprint mismatch.");
    EXPECT_EQ(box.style, 0x10u | 0x10000u | 0x40000u);
    EXPECT_TRUE(fakes().checked.empty());  // no password asked
}

// With no fingerprint data stored, only the password counts: OK returns 1, Cancel returns 0, and
// no capture happens.
TEST_F(AuthenticateTest, WithoutFingerprintDataThePasswordDecides) {
    fakes().fingerprint_factor = 1;
    fakes().fingerprint_data = 0;
    ui_model().type(1000, u"secret");
    ui_model().click(id_ok);
    EXPECT_EQ(authenticate_by_policy(), 1);
    EXPECT_EQ(fakes().fingerprint_calls, 0);
    ui_model().click(id_cancel);
    EXPECT_EQ(authenticate_by_policy(), 0);
}

// The guard window thread fails to start, yet the capture still runs once and authentication
// succeeds.
TEST_F(AuthenticateTest, GuardWindowThatCannotStartDoesNotBlock) {
    fakes().password_factor = 0;
    fakes().fingerprint_factor = 1;
    ui_model().fail_thread_start = true;
    EXPECT_EQ(authenticate_by_policy(), 1);
    EXPECT_EQ(fakes().fingerprint_calls, 1);
}

class ChangePasswordTest : public DialogsTest {};

// OK stays disabled until the old, new and confirm edits all hold text. A wrong old password
// empties only the old edit, which disables OK again and puts the focus back on it. The dialog is
// left with Cancel, so no change is made.
TEST_F(ChangePasswordTest, OkWaitsForAllThreeEditsAndWrongOldEmptiesOnlyIt) {
    ui_model().type(1000, u"wrong");
    ui_model().type(1002, u"new1");
    ui_model().click(id_ok);  // disabled: ignored
    ui_model().type(1005, u"new1");
    ui_model().click(id_ok);  // old password is wrong
    ui_model().click(id_cancel);
    EXPECT_EQ(change_dorvanix_password_dialog(), 0);
    EXPECT_TRUE(transcript_has("click 1 ignored: not enabled"));
    EXPECT_EQ(fakes().checked, std::vector<std::string>{"wrong"});
    const auto& w = closed(107);
    EXPECT_EQ(w.control(1000)->text, u"");
    EXPECT_EQ(w.control(1002)->text, u"new1");
    EXPECT_EQ(w.control(1005)->text, u"new1");
    EXPECT_FALSE(w.control(1)->enabled);  // the old edit is empty again
    EXPECT_EQ(w.focus, 1000u);
    EXPECT_EQ(w.control(1000)->limit, 255u);
    EXPECT_TRUE(fakes().changes.empty());
}

// A new password that doesn't match shows a box and keeps the old edit, so retyping only the two
// new edits is enough. The change is then made once, with the old and new password.
TEST_F(ChangePasswordTest, MismatchThenSuccess) {
    ui_model().type(1000, u"secret");
    ui_model().type(1002, u"new1");
    ui_model().type(1005, u"new2");
    ui_model().click(id_ok);
    ui_model().type(1002, u"new1");
    ui_model().type(1005, u"new1");
    ui_model().click(id_ok);
    EXPECT_EQ(change_dorvanix_password_dialog(), 1);
    ASSERT_EQ(ui_model().message_boxes.size(), 2u);
    EXPECT_EQ(ui_model().message_boxes[0].text,
              u"The new password doesn't match. Please enter the new password again.");
    EXPECT_EQ(ui_model().message_boxes[1].text, u"Dorvanix\u00AE password has been successfully changed.");
    ASSERT_EQ(fakes().changes.size(), 1u);
    EXPECT_EQ(fakes().changes[0], std::make_pair(std::string("secret"), std::string("new1")));
}

// When the change fails, the old password stays, both new edits are emptied, the focus moves to
// the first of them, and the dialog returns 0.
TEST_F(ChangePasswordTest, FailedChangeEmptiesTheNewEditsAndStaysOpen) {
    fakes().change_result = 0;
    ui_model().type(1000, u"secret");
    ui_model().type(1002, u"new1");
    ui_model().type(1005, u"new1");
    ui_model().click(id_ok);
    EXPECT_EQ(change_dorvanix_password_dialog(), 0);
    const auto& w = closed(107);
    EXPECT_EQ(w.control(1000)->text, u"secret");
    EXPECT_EQ(w.control(1002)->text, u"");
    EXPECT_EQ(w.control(1005)->text, u"");
    EXPECT_EQ(w.focus, 1002u);
}

class NewPasswordTest : public DialogsTest {};

// While the confirm edit differs from the first, here because it is empty, the status line says so
// and OK is disabled. Matching edits clear the line and enable OK.
TEST_F(NewPasswordTest, StatusLineFollowsTheEdits) {
    ui_model().type(1017, u"abc");
    ui_model().click(id_cancel);
    new_password_dialog();
    EXPECT_EQ(closed(109).control(1039)->text, u"Passwords are not identical.");
    EXPECT_FALSE(closed(109).control(1)->enabled);

    ui_model().type(1017, u"abc");
    ui_model().type(1019, u"abc");
    ui_model().click(id_cancel);
    new_password_dialog();
    EXPECT_EQ(closed(109).control(1039)->text, u"");
    EXPECT_TRUE(closed(109).control(1)->enabled);
}

// A failed password rule shows the error text set by the complexity fake, empties the first edit
// and keeps the dialog open, so the queued Cancel still finds it and returns 2.
TEST_F(NewPasswordTest, RulesFailureStaysOpenAndOtherEditionsCloseWithTwo) {
    fakes().complexity_ok = false;
    fakes().platform = "Roamer";
    ui_model().type(1017, u"abc");
    ui_model().type(1019, u"abc");
    ui_model().click(id_ok);
    ui_model().click(id_cancel);
    EXPECT_EQ(new_password_dialog(), 2);
    ASSERT_EQ(ui_model().message_boxes.size(), 1u);
    EXPECT_EQ(ui_model().message_boxes[0].text, u"The new password is too simple.");
    EXPECT_EQ(ui_model().message_boxes[0].style, 0x30u);
    EXPECT_EQ(closed(109).control(1017)->text, u"");
    EXPECT_TRUE(transcript_has("click 2"));  // the dialog stayed open for Cancel

    // Once the rules pass, the Roamer edition also closes with 2, and nothing queued is left over.
    fakes().complexity_ok = true;
    ui_model().type(1017, u"abc");
    ui_model().type(1019, u"abc");
    ui_model().click(id_ok);
    EXPECT_EQ(new_password_dialog(), 2);
    EXPECT_TRUE(ui_model().script.empty());
}

}  // namespace
}  // namespace dialogs_test
