// The wait message, verifying and fingerprint guard windows.
#include "dialogs/progress_windows.h"

#include <string>

#include "diag/catalogue.h"
#include "diag/log.h"
#include "diag/text_convert.h"
#include "dialogs/dialog_frame.h"
#include "dialogs/dialog_templates.h"
#include "dialogs/dialogs_state.h"
#include "platform/clock.h"

namespace dvx::dialogs {

namespace {

// Runs three modeless windows, each on its own thread, whose lives follow a flag in the shared
// dialog state: a window stays up while its flag is 1, and its 100 ms timer closes it once the
// flag is 0. ProgressHandler records the window handle and a running mark in that state, so the
// show and close functions can tell whether a window exists, is starting or has gone. The wait
// message shows a caller's text, the verifying window a fixed text and also closes on a user
// message, and the fingerprint guard is a topmost window of zero size. Stopping clears the flag
// and, for the wait message and the guard, waits up to 5 s for the window to report that it has
// closed.
constexpr std::uint32_t id_text = 1039;
constexpr std::uint32_t timer_poll = 101;
constexpr std::uint32_t poll_ms = 100;
// 50 polls of 100 ms give wait_closed its 5 s limit.
constexpr std::uint32_t close_polls = 50;
constexpr std::uint32_t close_now = 101;  // WM_USER + 101

const char* const verifying_text = "Verifying the e-tessera. Please wait...";

// A progress window: records its handle, polls its flag and closes when the flag is 0.
class ProgressHandler : public platform::DialogHandler {
public:
    explicit ProgressHandler(ProgressWindow& state) : state_(state) {}
    void on_init(platform::Window dialog) override {
        state_.window = dialog;
        init_dialog_frame(dialog, has_banner(template_id_));
        prepare(dialog);
        platform::set_timer(dialog, timer_poll, poll_ms);
    }
    void on_timer(platform::Window dialog, std::uint32_t id) override {
        if (id == timer_poll && state_.flag == 0) platform::end_dialog(dialog, platform::id_ok);
    }
    void on_closed(std::intptr_t result) override {
        // Logged when the dialog could not be created; either way the handle and the running mark
        // are cleared, which is what wait_closed waits for.
        if (result == platform::dialog_failed || result == 0)
            diag::log_line("Dialog %lu cannot be created.", template_id_);
        state_.window = 0;
        state_.running = false;
    }
    // Starts the window's thread unless one runs; false when it cannot start.
    bool start(std::uint32_t template_id) {
        if (state_.running) return true;
        template_id_ = template_id;
        // running is set before the thread starts, so a call made while the window is still being
        // created starts no second thread; it is cleared again only when the thread cannot be
        // started.
        state_.running = true;
        if (platform::run_dialog_thread(*find_template(template_id), *this)) return true;
        state_.running = false;
        diag::log_line("The window thread of dialog %lu cannot be started.", template_id);
        return false;
    }
    // Waits until the window has gone, polling every 100 ms; gives up after 5 s.
    void wait_closed(std::uint32_t template_id) {
        for (std::uint32_t i = 0; state_.running; ++i) {
            // The limit is checked before each sleep, so at most 50 sleeps are made; giving up
            // returns with the window still running.
            if (i == close_polls) {
                diag::log_line("Dialog %lu did not close in time.", template_id);
                return;
            }
            platform::sleep_ms(poll_ms);
        }
    }

protected:
    virtual void prepare(platform::Window dialog) = 0;
    ProgressWindow& state_;
    std::uint32_t template_id_ = 0;
};

class WaitMessageHandler final : public ProgressHandler {
public:
    using ProgressHandler::ProgressHandler;
    std::u16string text;

private:
    void prepare(platform::Window dialog) override { platform::set_item_text(dialog, id_text, text.c_str()); }
};

class VerifyingHandler final : public ProgressHandler {
public:
    using ProgressHandler::ProgressHandler;
    void on_user(platform::Window dialog, std::uint32_t offset) override {
        if (offset == close_now) platform::end_dialog(dialog, platform::id_ok);
    }

private:
    void prepare(platform::Window dialog) override { set_translated_text(dialog, id_text, verifying_text); }
};

class GuardHandler final : public ProgressHandler {
public:
    using ProgressHandler::ProgressHandler;

private:
    void prepare(platform::Window dialog) override { platform::make_topmost_zero_size(dialog); }
};

// The handlers are bound to their state members once, when the program starts, and are reused for
// every showing.
WaitMessageHandler g_wait{dialogs_state().wait_message};
VerifyingHandler g_verifying{dialogs_state().verifying};
GuardHandler g_guard{dialogs_state().fingerprint_guard};

std::u16string wide(const char* text) {
    char16_t buffer[1024] = {};
    diag::to_wide_by_system_cp(text ? text : "", buffer);
    return buffer;
}

}  // namespace

void show_wait_message(const char* text) {
    ProgressWindow& w = dialogs_state().wait_message;
    // The flag is set first so a window still up is not closed by its timer; the text of a window
    // is changed only once its handle has been recorded.
    w.flag = 1;
    const platform::Window window = w.window;
    if (window == 0 && !w.running) {
        diag::debug_line("Display message: %s", text ? text : "");
        g_wait.text = wide(text);
        g_wait.start(dlg_wait_message);
    } else {
        diag::debug_line("Set text: %s", text ? text : "");
        if (window != 0) {
            platform::set_item_text(window, id_text, wide(text).c_str());
            platform::redraw_item(window, id_text);
        }
    }
}

void close_wait_message() {
    dialogs_state().wait_message.flag = 0;
    g_wait.wait_closed(dlg_wait_message);
    platform::repaint_active_window();
}

// Only the flags change here; end_verifying does not wait, and the window's timer closes it within
// about 100 ms.
void begin_verifying() { dialogs_state().verifying.flag = 1; }
void end_verifying() { dialogs_state().verifying.flag = 0; }

int show_verifying_window(int show) {
    ProgressWindow& w = dialogs_state().verifying;
    // The flag is returned unchanged; nothing is shown while verifying has not begun or when show
    // is 0.
    if (w.flag == 0 || !show) return w.flag;
    const platform::Window window = w.window;
    if (window == 0 && !w.running) {
        // The verifying window uses the wait message template with its own text; when it already
        // exists it is only shown again.
        g_verifying.start(dlg_wait_message);
    } else if (window != 0) {
        platform::show_window(window, true);
    }
    return w.flag;
}

void start_fingerprint_guard() {
    dialogs_state().fingerprint_guard.flag = 1;
    g_guard.start(dlg_fingerprint_guard);
}

void stop_fingerprint_guard() {
    dialogs_state().fingerprint_guard.flag = 0;
    g_guard.wait_closed(dlg_fingerprint_guard);
}

}  // namespace dvx::dialogs
