// The wait message, verifying and fingerprint guard windows on the host model's virtual clock.
#include <filesystem>
#include <fstream>

#include "dialogs/dialog_templates.h"
#include "dialogs/dialogs_state.h"
#include "dialogs/password_dialogs.h"
#include "dialogs/progress_windows.h"
#include "dialogs_fixture.h"

namespace dialogs_test {
namespace {

using namespace dvx::dialogs;

// Counts the windows of a template that have not ended yet.
class ProgressWindowsTest : public DialogsTest {
protected:
    std::size_t open_windows(std::uint32_t id) const {
        std::size_t n = 0;
        for (const auto& w : ui_model().windows) n += (w->tmpl->id == id && !w->ended);
        return n;
    }
};

// A second call while the wait message is open keeps the same window and only replaces its text,
// which the log records as "Set text".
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

// show_verifying_window opens nothing and returns 0 until begin_verifying has been called.
TEST_F(ProgressWindowsTest, VerifyingWindowOpensAgainAfterAnEarlierOneClosed) {
    EXPECT_EQ(show_verifying_window(1), 0);  // not verifying: nothing opens
    EXPECT_EQ(open_windows(117), 0u);
    begin_verifying();
    EXPECT_EQ(show_verifying_window(1), 1);
    const auto first = dialogs_state().verifying.window.load();
    EXPECT_NE(first, 0u);
    EXPECT_EQ(ui_model().find_template(117)->control(1039)->text, u"Verifying the e-tessera. Please wait...");
    end_verifying();
    // After end_verifying, 100 ms of virtual time lets the window close and its handle go back to
    // 0. The next one opens with a new handle.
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

// Closing the guard moves the virtual clock exactly 100 ms.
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
    // The window can't be created, which is logged, and the guard is left not running, so stopping
    // it returns straight away.
    start_fingerprint_guard();
    stop_fingerprint_guard();
    EXPECT_TRUE(log_has("Dialog 119 cannot be created."));
    EXPECT_EQ(dialogs_state().fingerprint_guard.running, false);

    // A window thread that cannot start: the close call returns at once.
    ui_model().fail_thread_start = true;
    // The wait message's thread can't start, so closing it moves the clock by nothing and the log
    // names the dialog.
    show_wait_message("never shown");
    const auto t = dvx::host::machine().now_ms();
    close_wait_message();
    EXPECT_EQ(dvx::host::machine().now_ms(), t);
    EXPECT_TRUE(log_has("The window thread of dialog 117 cannot be started."));
}

// The progress windows have no banner: a custom logo is neither loaded into them nor reported,
// and they still get the product caption; a dialog with the banner shows the logo.
TEST_F(ProgressWindowsTest, CustomLogoGoesOnlyWhereTheBannerIs) {
    // A minimal bitmap, "BM" and 60 zero bytes, written at the host path that C:\logo.bmp maps to,
    // creating the folders first.
    const std::string bitmap_path = dvx::host::machine().host_path("C:\\logo.bmp");
    std::filesystem::create_directories(std::filesystem::path(bitmap_path).parent_path());
    std::ofstream(bitmap_path, std::ios::binary) << "BM" << std::string(60, '\0');
    struct Logo {
        const char* value;
        const char* line;
        const char* banner;  // what the banner of a dialog shows
    };
    const Logo logos[] = {
        {"C:\\logo.bmp", "Logo was successfully loaded.", "C:\\logo.bmp"},
        {"c:\\missing.bmp", "c:\\missing.bmp doesn't exist. Default logo is used.", "resource"},
    };
    struct Window {
        const char* name;
        std::uint32_t id;
        void (*open_and_close)();
    };
    const Window windows[] = {
        {"wait message", dlg_wait_message, [] { show_wait_message("text"); close_wait_message(); }},
        {"verifying", dlg_wait_message, [] {
             begin_verifying();
             show_verifying_window(1);
             end_verifying();
             dvx::host::machine().advance(100);
         }},
        {"fingerprint guard", dlg_fingerprint_guard, [] { start_fingerprint_guard(); stop_fingerprint_guard(); }},
    };
    for (const Logo& logo : logos) {
        SCOPED_TRACE(logo.value);
        registry().set_string(hkey_local_machine, provider_key, "Logo", logo.value);
        // Counts how many times the logo's log line appears so far, so each window can be checked
        // for adding none.
        const auto lines = [&] {
            const std::string log = log_text();
            std::size_t n = 0;
            for (auto at = log.find(logo.line); at != std::string::npos; at = log.find(logo.line, at + 1)) ++n;
            return n;
        };
        // Each progress window is opened and closed under the current logo value. The count must
        // not change, and the closed window still has the product caption.
        for (const Window& w : windows) {
            SCOPED_TRACE(w.name);
            const std::size_t before = lines();
            w.open_and_close();
            EXPECT_EQ(before, lines()) << log_text();
            EXPECT_EQ("Dorvanix\u00AE Security Suite", dvx::host::to_utf8(closed(w.id).caption));
        }
        // The password prompt has a banner, so it adds exactly one logo line and shows the logo
        // path, or "resource" for the missing file.
        const std::size_t before = lines();
        prompt_password("Password:");
        EXPECT_EQ(before + 1, lines()) << log_text();
        EXPECT_EQ(logo.banner, closed(dlg_password_prompt).control(id_banner)->bitmap);
    }
}

}  // namespace
}  // namespace dialogs_test
