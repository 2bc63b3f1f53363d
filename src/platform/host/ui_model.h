// The host build's windows: an in-memory model of the dialogs with their controls, a transcript
// of what was shown, and a script of user answers (typing, clicks, keys, selections, message-box
// answers, waits on the virtual clock) that the modal loops take one by one.
//
// A modal dialog takes the next scripted action while it is the top window; when the script is
// empty it lets the virtual clock run in 100 ms steps while a timer is set (at most a minute),
// then presses Escape (IDCANCEL) so that no caller ever waits for ever. Windows of a window
// thread live beside the caller and are driven by the virtual clock only. Timers are events of
// the machine's clock, so sleeping callers drive them too.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/ui.h"

namespace dvx::host {

struct ControlState {
    std::uint32_t id = 0;
    platform::ControlClass kind = platform::ControlClass::static_text;
    std::uint32_t style = 0;
    std::u16string text;
    bool enabled = true;
    bool visible = true;
    std::uint32_t limit = 0;  // 0: the edit's default limit
    std::vector<std::u16string> items;
    std::vector<std::uintptr_t> item_data;
    std::vector<bool> item_selected;
    std::int32_t selection = -1;
    std::uint32_t range_low = 0, range_high = 100, position = 0;
    std::string bitmap;  // "resource" or the file a bitmap was loaded from
    bool is_password() const { return kind == platform::ControlClass::edit && (style & platform::es_password); }
};

struct WindowState {
    platform::Window handle = 0;
    const platform::DialogTemplate* tmpl = nullptr;
    platform::DialogHandler* handler = nullptr;
    platform::Window owner = 0;
    std::u16string caption;
    bool visible = true;
    bool zero_size = false;
    bool threaded = false;
    bool ended = false;
    std::intptr_t result = 0;
    std::uint32_t focus = 0;
    std::vector<ControlState> controls;
    std::map<std::uint32_t, std::uint64_t> timers;  // id -> generation
    ControlState* control(std::uint32_t id);
    const ControlState* control(std::uint32_t id) const;
};

struct UiAction {
    enum class Kind { type, click, key, select, answer, wait, escape } kind;
    std::uint32_t id = 0;  // control (type, click, select)
    std::u16string text;   // type
    std::int32_t value = 0;  // select index, answer, wait milliseconds
    platform::KeyEvent key = platform::KeyEvent::key_down;
};

struct MessageBoxRecord {
    std::u16string text, caption;
    std::uint32_t style = 0;
    platform::Window owner = 0;
};

class UiModel {
public:
    // Script.
    void type(std::uint32_t id, std::u16string text) { push({UiAction::Kind::type, id, std::move(text), 0, {}}); }
    void click(std::uint32_t id) { push({UiAction::Kind::click, id, {}, 0, {}}); }
    void key(platform::KeyEvent k) { push({UiAction::Kind::key, 0, {}, 0, k}); }
    void select(std::uint32_t id, std::int32_t index) { push({UiAction::Kind::select, id, {}, index, {}}); }
    void answer(std::int32_t button) { push({UiAction::Kind::answer, 0, {}, button, {}}); }
    void wait(std::int32_t ms) { push({UiAction::Kind::wait, 0, {}, ms, {}}); }
    // The Escape key: the dialog gets IDCANCEL, as Windows sends it whether or not the dialog
    // has a Cancel button.
    void escape() { push({UiAction::Kind::escape, 0, {}, 0, {}}); }
    void push(UiAction a) { script.push_back(std::move(a)); }
    std::deque<UiAction> script;

    // Failures a test can ask for.
    std::set<std::uint32_t> missing_templates;
    bool fail_thread_start = false;

    // What happened.
    std::vector<std::string> transcript;  // UTF-8 lines
    std::vector<MessageBoxRecord> message_boxes;
    std::map<std::uint32_t, WindowState> closed;  // last state of each template's window

    // Open windows, oldest first.
    std::vector<std::unique_ptr<WindowState>> windows;
    WindowState* find(platform::Window w);
    // The newest open window of a template, or null.
    WindowState* find_template(std::uint32_t id);

    // Called after a window's on_init (cpsim shows the dialog here).
    std::function<void(const WindowState&)> on_shown;
    // Called for every message box before its answer is taken.
    std::function<void(const MessageBoxRecord&)> on_message_box;
    // Called when a modal dialog has no answer left and gets Escape (cpsim counts them).
    std::function<void(const WindowState&)> on_unanswered;

    platform::Window foreground = 0x100;
    platform::Window next_handle = 0x1000;
    std::uint64_t timer_generation = 0;
};

UiModel& ui_model();
// A fresh model (tests, cpsim runs); open windows are forgotten.
void reset_ui_model();

// A readable UTF-8 form of a UTF-16 text.
std::string to_utf8(std::u16string_view text);

}  // namespace dvx::host
