// The wait message, verifying and fingerprint guard windows on the host model's virtual clock.
#include "dialogs/dialogs_state.h"
#include "dialogs/progress_windows.h"
#include "dialogs_fixture.h"

namespace dialogs_test {
namespace {

using namespace dvx::dialogs;

class ProgressWindowsTest : public DialogsTest {
protected:
    std::size_t open_windows(std::uint32_t id) const {
        std::size_t n = 0;
        for (const auto& w : ui_model().windows) n += (w->tmpl->id == id && !w->ended);
        return n;
    }
};

TEST_F(ProgressWindowsTest, SecondWaitMessageOnlyChangesTheText) {
    show_wait_message("first");
    show_wait_message("second");
    EXPECT_EQ(open_windows(117), 1u);
    const auto* w = ui_model().find_template(117);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->control(1039)->text, u"second");
    EXPECT_EQ(dialogs_state().wait_message.window, w->handle);
    EXPECT_TRUE(log_has("Display message: first"));
    EXPECT_TRUE(log_has("Set text: second"));
    close_wait_message();
    EXPECT_EQ(open_windows(117), 0u);
    EXPECT_EQ(dialogs_state().wait_message.window, 0u);
}

TEST_F(ProgressWindowsTest, VerifyingWindowOpensAgainAfterAnEarlierOneClosed) {
    EXPECT_EQ(show_verifying_window(1), 0);  // not verifying: nothing opens
    EXPECT_EQ(open_windows(117), 0u);
    begin_verifying();
    EXPECT_EQ(show_verifying_window(1), 1);
    const auto first = dialogs_state().verifying.window.load();
    EXPECT_NE(first, 0u);
    EXPECT_EQ(ui_model().find_template(117)->control(1039)->text, u"Verifying the e-tessera. Please wait...");
    end_verifying();
    dvx::host::machine().advance(100);
    EXPECT_EQ(dialogs_state().verifying.window, 0u);
    begin_verifying();
    show_verifying_window(1);
    EXPECT_EQ(open_windows(117), 1u);
    EXPECT_NE(dialogs_state().verifying.window, 0u);
    EXPECT_NE(dialogs_state().verifying.window, first);
    // WM_USER + 101 closes it at once.
    dvx::platform::post_user_message(dialogs_state().verifying.window, 101);
    dvx::host::machine().advance(0);
    EXPECT_EQ(dialogs_state().verifying.window, 0u);
}

TEST_F(ProgressWindowsTest, GuardIsZeroSizedAndCloseNeverBlocks) {
    start_fingerprint_guard();
    const auto* w = ui_model().find_template(119);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->zero_size);
    const auto before = dvx::host::machine().now_ms();
    stop_fingerprint_guard();
    EXPECT_EQ(dvx::host::machine().now_ms() - before, 100u);
    EXPECT_EQ(dialogs_state().fingerprint_guard.window, 0u);

    // A window that cannot be created: logged, and the close call returns at once.
    ui_model().missing_templates = {119};
    start_fingerprint_guard();
    stop_fingerprint_guard();
    EXPECT_TRUE(log_has("Dialog 119 cannot be created."));
    EXPECT_EQ(dialogs_state().fingerprint_guard.running, false);

    // A window thread that cannot start: the close call returns at once.
    ui_model().fail_thread_start = true;
    show_wait_message("never shown");
    const auto t = dvx::host::machine().now_ms();
    close_wait_message();
    EXPECT_EQ(dvx::host::machine().now_ms(), t);
    EXPECT_TRUE(log_has("The window thread of dialog 117 cannot be started."));
}

// The progress windows have no banner, yet they start in the common frame like every dialog: the
// machine's custom logo is looked at and its lines written.
TEST_F(ProgressWindowsTest, EachWindowStartsInTheCommonFrame) {
    registry().set_string(hkey_local_machine, provider_key, "Logo", "c:\\missing.bmp");
    const std::string line = "c:\\missing.bmp doesn't exist. Default logo is used.";
    const auto lines = [&] {
        const std::string log = log_text();
        std::size_t n = 0;
        for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
        return n;
    };
    struct Case {
        const char* name;
        void (*open_and_close)();
    };
    const Case cases[] = {
        {"wait message", [] { show_wait_message("text"); close_wait_message(); }},
        {"verifying", [] {
             begin_verifying();
             show_verifying_window(1);
             end_verifying();
             dvx::host::machine().advance(100);
         }},
        {"fingerprint guard", [] { start_fingerprint_guard(); stop_fingerprint_guard(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = lines();
        c.open_and_close();
        EXPECT_EQ(before + 1, lines()) << log_text();
    }
}

}  // namespace
}  // namespace dialogs_test
