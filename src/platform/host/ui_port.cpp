// User-interface port of the simulated machine: the window model of ui_model.h.
#include <algorithm>
#include <cstdio>
#include <fstream>

#include "platform/host/machine.h"
#include "platform/host/ui_model.h"
#include "platform/ui.h"

namespace dvx::host {

namespace {

// Created on first use by ui_model and replaced whole by reset_ui_model.
std::unique_ptr<UiModel> g_model;

// Decodes NUL-terminated UTF-8 into UTF-16; a null pointer gives an empty string.
std::u16string from_utf8(const char* text) {
    std::u16string out;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (p && *p) {
        char32_t c = *p;
        // The lead byte gives the number of continuation bytes: from 0xF0 three, from 0xE0 two,
        // from 0xC0 one, below that none.
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        // Keeps the payload bits of the lead byte, using masks 0x1F, 0x0F and 0x07 for one, two
        // and three continuations. For C3 A9: 0xC3 & 0x1F is 0x03, then (0x03 << 6) | 0x29 gives
        // 0xE9.
        if (extra) c &= (0x3Fu >> extra);
        ++p;
        // Stops early at a byte that is not a continuation, the terminator included, so a cut
        // sequence yields the bits decoded so far and the next byte starts fresh.
        for (; extra > 0 && (*p & 0xC0) == 0x80; --extra, ++p) c = (c << 6) | (*p & 0x3Fu);
        // Code points above the basic plane become a surrogate pair: U+1F600 less 0x10000 is
        // 0xF600, which gives 0xD83D and 0xDE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

// Every transcript line goes through here, in the order the events happen.
void note(std::string line) { ui_model().transcript.push_back(std::move(line)); }

// The template id as text, or "0" for a window without a template.
std::string window_name(const WindowState& w) { return std::to_string(w.tmpl ? w.tmpl->id : 0); }

}  // namespace

std::string to_utf8(std::u16string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // Joins a high surrogate with the unit after it: 0xD83D 0xDE00 give 0x10000 + (0x3D << 10)
        // + 0x200 = 0x1F600. A high surrogate at the very end is encoded alone.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size()) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00u);
        }
        // Encodes by size: 0xE9 becomes C3 A9, 0x3042 takes three bytes and 0x1F600 takes four.
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// Linear search by control id; the first match wins, and the result is nullptr when there is none.
ControlState* WindowState::control(std::uint32_t id) {
    for (auto& c : controls)
        if (c.id == id) return &c;
    return nullptr;
}
const ControlState* WindowState::control(std::uint32_t id) const {
    for (const auto& c : controls)
        if (c.id == id) return &c;
    return nullptr;
}

// Ended windows are skipped, so after end_dialog every lookup by handle fails, even while
// run_dialog still keeps that window in the vector.
WindowState* UiModel::find(platform::Window w) {
    for (auto& p : windows)
        if (p->handle == w && !p->ended) return p.get();
    return nullptr;
}

// Searches newest first, so with two open windows of one template the later one is found.
WindowState* UiModel::find_template(std::uint32_t id) {
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        if ((*it)->tmpl->id == id && !(*it)->ended) return it->get();
    return nullptr;
}

UiModel& ui_model() {
    if (!g_model) g_model = std::make_unique<UiModel>();
    return *g_model;
}

void reset_ui_model() { g_model = std::make_unique<UiModel>(); }

namespace {

// Creates the window of a template with its controls; null when the template is "missing".
// As Windows' dialog manager does once WM_INITDIALOG has returned without placing the focus: it
// goes to the first visible, enabled control with a tab stop, and an edit control or a combo box
// that gets it tells its dialog (EN_SETFOCUS, CBN_SETFOCUS). A push button says nothing.
void give_first_focus(WindowState& w) {
    // Only controls that are visible, enabled and carry ws_tabstop qualify, taken in template
    // order. If none qualifies, the focus stays 0.
    for (const auto& c : w.controls) {
        if (!c.visible || !c.enabled || !(c.style & platform::ws_tabstop)) continue;
        w.focus = c.id;
        if (c.kind == platform::ControlClass::edit)
            w.handler->on_command(w.handle, c.id, platform::notify_edit_set_focus);
        else if (c.kind == platform::ControlClass::combo_box)
            w.handler->on_command(w.handle, c.id, platform::notify_combo_set_focus);
        return;
    }
}

// The new window's handle, or 0 when its template is missing. A window of a thread may have
// ended (and gone) in its set-up already.
platform::Window create_window(const platform::DialogTemplate& tmpl, platform::Window owner,
                           platform::DialogHandler& handler, bool threaded) {
    UiModel& m = ui_model();
    // The template id alone decides the failure; nothing is added and no handler is called.
    if (m.missing_templates.count(tmpl.id)) {
        note("create " + std::to_string(tmpl.id) + " failed");
        return 0;
    }
    auto w = std::make_unique<WindowState>();
    // Handles start at 0x1000 and step by 0x10, so the first two windows get 0x1000 and 0x1010.
    // next_handle only grows, so a model never reuses a handle.
    w->handle = m.next_handle;
    m.next_handle += 0x10;
    w->tmpl = &tmpl;
    w->handler = &handler;
    w->owner = owner;
    w->threaded = threaded;
    w->caption = from_utf8(tmpl.title);
    for (const auto& c : tmpl.controls) {
        ControlState s;
        s.id = c.id;
        s.kind = c.kind;
        s.style = c.style;
        s.text = from_utf8(c.text);
        s.enabled = !(c.style & platform::ws_disabled);
        // A control without ws_visible in its template style starts hidden.
        s.visible = (c.style & platform::ws_visible) != 0;
        if (c.kind == platform::ControlClass::bitmap) s.bitmap = "resource";
        w->controls.push_back(std::move(s));
    }
    WindowState* raw = w.get();
    // The window is in the list before on_init runs, so the handler can already set texts and
    // timers, or end the dialog.
    m.windows.push_back(std::move(w));
    note("open " + window_name(*raw));
    const platform::Window handle = raw->handle;
    handler.on_init(handle);
    // Looked up again by handle because on_init may have ended the window; a threaded window ended
    // there is destroyed, which leaves raw dangling.
    raw = m.find(handle);
    if (!raw) return handle;  // a window of a thread that ended in its set-up
    // The default focus is given only when on_init set none and the dialog is still running.
    if (raw->focus == 0 && !raw->ended) give_first_focus(*raw);
    // The lookup is repeated because give_first_focus calls the handler, which may end the window.
    if (m.on_shown && (raw = m.find(handle))) m.on_shown(*raw);
    return handle;
}

// Keeps a copy of the window's last state under its template id, and a later window of the same
// template replaces it. The window is then destroyed; an unknown handle does nothing.
void remove_window(platform::Window handle) {
    UiModel& m = ui_model();
    for (auto it = m.windows.begin(); it != m.windows.end(); ++it) {
        if ((*it)->handle == handle) {
            m.closed[(*it)->tmpl->id] = **it;
            m.windows.erase(it);
            return;
        }
    }
}

// Only timers of running windows count; end_dialog also clears the timers of a window it ends.
bool any_timer() {
    for (const auto& w : ui_model().windows)
        if (!w->ended && !w->timers.empty()) return true;
    return false;
}

// Carries out one scripted action on w and passes it to the handler as the control would report
// it.
void apply(WindowState& w, const UiAction& a) {
    platform::DialogHandler& h = *w.handler;
    ControlState* c = w.control(a.id);
    switch (a.kind) {
        case UiAction::Kind::type:
            // Typing into a missing, disabled or hidden control only leaves a transcript line.
            if (!c || !c->enabled || !c->visible) {
                note("type into " + std::to_string(a.id) + " ignored");
                return;
            }
            c->text = a.text;
            // The whole text is replaced, then cut to the limit: with limit 5, "abcdefgh" becomes
            // "abcde". A limit of 0 cuts nothing.
            if (c->limit && c->text.size() > c->limit) c->text.resize(c->limit);
            // The focus moves to the control before the handler hears of the change.
            w.focus = a.id;
            h.on_command(w.handle, a.id, platform::notify_edit_change);
            return;
        case UiAction::Kind::click:
            if (!c || !c->enabled || !c->visible) {
                note("click " + std::to_string(a.id) + " ignored: not enabled");
                return;
            }
            note("click " + std::to_string(a.id));
            h.on_command(w.handle, a.id, platform::notify_clicked);
            return;
        case UiAction::Kind::select:
            if (!c) return;
            if (c->kind == platform::ControlClass::list_box) {
                // A list box adds the index to its selection without clearing the others, and an
                // index out of range changes nothing but still notifies. Other controls take the
                // index as it is, -1 included.
                if (a.value >= 0 && static_cast<std::size_t>(a.value) < c->item_selected.size())
                    c->item_selected[static_cast<std::size_t>(a.value)] = true;
            } else {
                c->selection = a.value;
            }
            h.on_command(w.handle, a.id, 1);  // CBN_SELCHANGE, LBN_SELCHANGE
            return;
        case UiAction::Kind::key:
            h.on_key(w.handle, a.key);
            return;
        case UiAction::Kind::wait:
            // A wait runs the virtual clock, so timers and posted messages that fall due in that
            // time fire.
            machine().advance(static_cast<std::uint64_t>(a.value));
            return;
        case UiAction::Kind::escape:
            note("escape");
            h.on_command(w.handle, platform::id_cancel, platform::notify_clicked);
            return;
        case UiAction::Kind::answer:
            note("answer " + std::to_string(a.value) + " without a message box");
            return;
    }
}

}  // namespace

}  // namespace dvx::host

namespace dvx::platform {

using host::machine;
using host::note;
using host::ui_model;

void set_dialog_module(std::uintptr_t) {}

// The host has no resources: the tile image is a marker object whose address stands for it.
void* load_bitmap_resource(std::uint32_t, std::uint32_t*) {
    static int tile_bitmap = 0;
    return &tile_bitmap;
}

// Each turn takes one scripted action, or else runs the clock while a timer is set, or else
// presses Escape. The loop ends once the window is ended or gone.
std::intptr_t run_dialog(const DialogTemplate& tmpl, Window owner, DialogHandler& handler) {
    const Window handle = host::create_window(tmpl, owner, handler, false);
    if (!handle) return dialog_failed;
    host::WindowState* w = nullptr;
    std::uint32_t idle_ms = 0;
    for (;;) {
        w = ui_model().find(handle);
        if (!w) break;
        auto& script = ui_model().script;
        // An answer at the front is left for the next message box, so it holds up the script: the
        // dialog idles or gets Escape until a message box takes it.
        if (!script.empty() && script.front().kind != host::UiAction::Kind::answer) {
            const host::UiAction a = script.front();
            script.pop_front();
            host::apply(*w, a);
            continue;
        }
        // idle_ms counts over the whole dialog and is never reset, so the dialog idles for at most
        // 600 steps of 100 ms, 60000 ms in all.
        if (host::any_timer() && idle_ms < 60000) {
            idle_ms += 100;
            machine().advance(100);
            continue;
        }
        if (ui_model().on_unanswered) ui_model().on_unanswered(*w);
        note("no answer: escape");
        // The handler hears Escape first, as a click on Cancel. If it does not end the dialog, the
        // dialog is ended with id_cancel, so the loop cannot spin.
        handler.on_command(handle, id_cancel, notify_clicked);
        if (ui_model().find(handle)) end_dialog(handle, id_cancel);
    }
    // The ended window is still in the list, although find no longer sees it; id_cancel remains
    // only when the window is gone.
    std::intptr_t result = id_cancel;
    for (auto& p : ui_model().windows)
        if (p->handle == handle) result = p->result;
    note("close " + std::to_string(tmpl.id) + " -> " + std::to_string(result));
    // The window is removed before on_closed, so the handler finds no open window of its own.
    host::remove_window(handle);
    handler.on_closed(result);
    return result;
}

// Returns false only when the thread fails to start; a missing template still returns true, with
// on_closed told dialog_failed.
bool run_dialog_thread(const DialogTemplate& tmpl, DialogHandler& handler) {
    if (ui_model().fail_thread_start) {
        note("thread for " + std::to_string(tmpl.id) + " failed to start");
        return false;
    }
    if (!host::create_window(tmpl, 0, handler, true)) {
        handler.on_closed(dialog_failed);
    }
    return true;
}

// A modal window is only marked ended here, and run_dialog later removes it and calls on_closed. A
// threaded window has no loop, so it is removed and closed at once.
void end_dialog(Window dialog, std::intptr_t result) {
    host::WindowState* w = ui_model().find(dialog);
    if (!w) return;
    w->ended = true;
    w->result = result;
    // Clearing the timers makes every pending timer event of this window stop at its generation
    // check.
    w->timers.clear();
    if (w->threaded) {
        note("close " + host::window_name(*w) + " -> " + std::to_string(result));
        // The handler is taken before remove_window, which destroys the window and the pointer
        // stored in it.
        DialogHandler* h = w->handler;
        host::remove_window(dialog);
        h->on_closed(result);
    }
}

// The box is recorded and reported before an answer is taken, so on_message_box sees boxes even
// when the script is empty. Only an answer at the front of the script is taken; otherwise the box
// returns id_ok.
std::int32_t message_box(Window owner, const char16_t* text, const char16_t* caption, std::uint32_t style) {
    host::UiModel& m = ui_model();
    host::MessageBoxRecord r{text ? text : u"", caption ? caption : u"", style, owner};
    note("message box: " + host::to_utf8(r.text));
    m.message_boxes.push_back(r);
    if (m.on_message_box) m.on_message_box(r);
    if (!m.script.empty() && m.script.front().kind == host::UiAction::Kind::answer) {
        const std::int32_t a = m.script.front().value;
        m.script.pop_front();
        return a;
    }
    return static_cast<std::int32_t>(id_ok);
}

Window foreground_window() { return ui_model().foreground; }
Window desktop_window() { return 0x10; }
void repaint_active_window() {}

void set_window_text(Window window, const char16_t* text) {
    if (auto* w = ui_model().find(window)) w->caption = text ? text : u"";
}
void show_window(Window window, bool show) {
    if (auto* w = ui_model().find(window)) w->visible = show;
}
void make_topmost_zero_size(Window window) {
    if (auto* w = ui_model().find(window)) w->zero_size = true;
}
void post_user_message(Window window, std::uint32_t offset) {
    // Delivered on the window's next turn: the next event of the virtual clock.
    machine().at(0, [window, offset] {
        // The window may have ended or gone before the event runs, and the message is then
        // dropped.
        if (auto* w = ui_model().find(window)) w->handler->on_user(window, offset);
    });
}

namespace {
// Null when the dialog is unknown or ended, or has no control with that id; the setters below then
// do nothing.
host::ControlState* item(Window dialog, std::uint32_t id) {
    auto* w = ui_model().find(dialog);
    return w ? w->control(id) : nullptr;
}
}  // namespace

void set_item_text(Window dialog, std::uint32_t id, const char16_t* text) {
    host::ControlState* c = item(dialog, id);
    if (!c) return;
    c->text = text ? text : u"";
    // Like an edit control, which reports every change of its text to the dialog.
    if (c->kind == ControlClass::edit) ui_model().find(dialog)->handler->on_command(dialog, id, notify_edit_change);
}
// Copies at most capacity - 1 units and adds the terminator: "hello" with capacity 4 gives "hel"
// and returns 3. Without a buffer, or with capacity 0, it returns 0 and writes nothing.
std::uint32_t get_item_text(Window dialog, std::uint32_t id, char16_t* buffer, std::uint32_t capacity) {
    if (!buffer || capacity == 0) return 0;
    buffer[0] = 0;
    host::ControlState* c = item(dialog, id);
    if (!c) return 0;
    const std::size_t n = std::min<std::size_t>(c->text.size(), capacity - 1);
    std::copy_n(c->text.data(), n, buffer);
    buffer[n] = 0;
    return static_cast<std::uint32_t>(n);
}
// The length in UTF-16 units, without the terminator; 0 for a missing control.
std::uint32_t item_text_length(Window dialog, std::uint32_t id) {
    host::ControlState* c = item(dialog, id);
    return c ? static_cast<std::uint32_t>(c->text.size()) : 0;
}
void enable_item(Window dialog, std::uint32_t id, bool enable) {
    if (auto* c = item(dialog, id)) c->enabled = enable;
}
void show_item(Window dialog, std::uint32_t id, bool show) {
    if (auto* c = item(dialog, id)) c->visible = show;
}
void redraw_item(Window, std::uint32_t) {}
void focus_item(Window dialog, std::uint32_t id) {
    if (auto* w = ui_model().find(dialog)) w->focus = id;
}
void limit_text(Window dialog, std::uint32_t id, std::uint32_t characters) {
    if (auto* c = item(dialog, id)) c->limit = characters;
}
void caret_to_end(Window, std::uint32_t) {}

namespace {
// Each event re-arms the timer before calling on_timer, so a timer keeps firing at its interval
// until it is killed or set again.
void schedule_timer(Window window, std::uint32_t id, std::uint32_t interval, std::uint64_t generation) {
    machine().at(interval, [=] {
        host::WindowState* w = ui_model().find(window);
        if (!w) return;
        auto it = w->timers.find(id);
        // A killed timer is gone from the map, and a timer set again has a newer generation. For
        // example, a timer set with generation 5 and then with 6: the pending event of 5 finds 6
        // and ends its chain.
        if (it == w->timers.end() || it->second != generation) return;
        // The timer is re-armed before the handler runs, so a kill_timer inside on_timer erases
        // the id, and the new event stops at its check.
        schedule_timer(window, id, interval, generation);
        w->handler->on_timer(window, id);
    });
}
}  // namespace

void set_timer(Window window, std::uint32_t id, std::uint32_t interval_ms) {
    host::WindowState* w = ui_model().find(window);
    if (!w) return;
    // Generations come from one counter in the model, so no two settings share one.
    const std::uint64_t generation = ++ui_model().timer_generation;
    w->timers[id] = generation;
    schedule_timer(window, id, interval_ms, generation);
}
void kill_timer(Window window, std::uint32_t id) {
    if (auto* w = ui_model().find(window)) w->timers.erase(id);
}
void progress_range(Window dialog, std::uint32_t id, std::uint32_t low, std::uint32_t high) {
    if (auto* c = item(dialog, id)) {
        c->range_low = low;
        c->range_high = high;
    }
}
void progress_position(Window dialog, std::uint32_t id, std::uint32_t position) {
    // The position is clamped into the current range, so with 0 to 100, 150 becomes 100.
    // std::clamp requires range_low not to exceed range_high.
    if (auto* c = item(dialog, id)) c->position = std::clamp(position, c->range_low, c->range_high);
}
std::int32_t combo_add(Window dialog, std::uint32_t id, const char16_t* text) {
    host::ControlState* c = item(dialog, id);
    if (!c) return -1;
    c->items.emplace_back(text ? text : u"");
    // The data and selection vectors grow together with items, so all three keep the same length
    // for the list functions.
    c->item_data.push_back(0);
    c->item_selected.push_back(false);
    return static_cast<std::int32_t>(c->items.size() - 1);
}
void combo_select(Window dialog, std::uint32_t id, std::int32_t index) {
    if (auto* c = item(dialog, id)) c->selection = index;
}
std::int32_t combo_selection(Window dialog, std::uint32_t id) {
    host::ControlState* c = item(dialog, id);
    return c ? c->selection : -1;
}
std::int32_t list_add(Window dialog, std::uint32_t id, const char16_t* text, std::uintptr_t data) {
    host::ControlState* c = item(dialog, id);
    if (!c) return -1;
    // A sorted list box keeps its entries in order.
    const std::u16string t = text ? text : u"";
    auto pos = c->items.end();
    // upper_bound places a new entry after any equal ones: with items "a" and "c", a new "b" gets
    // index 1. A box without lbs_sort appends.
    if (c->style & lbs_sort) pos = std::upper_bound(c->items.begin(), c->items.end(), t);
    const auto index = pos - c->items.begin();
    c->items.insert(pos, t);
    // The entry's data and selection are inserted at the same index, which keeps the three vectors
    // aligned.
    c->item_data.insert(c->item_data.begin() + index, data);
    c->item_selected.insert(c->item_selected.begin() + index, false);
    return static_cast<std::int32_t>(index);
}
std::int32_t list_count(Window dialog, std::uint32_t id) {
    host::ControlState* c = item(dialog, id);
    return c ? static_cast<std::int32_t>(c->items.size()) : 0;
}
// False for a missing control or an index out of range.
bool list_selected(Window dialog, std::uint32_t id, std::int32_t index) {
    host::ControlState* c = item(dialog, id);
    return c && index >= 0 && static_cast<std::size_t>(index) < c->items.size() &&
           c->item_selected[static_cast<std::size_t>(index)];
}
std::uintptr_t list_data(Window dialog, std::uint32_t id, std::int32_t index) {
    host::ControlState* c = item(dialog, id);
    if (!c || index < 0 || static_cast<std::size_t>(index) >= c->items.size()) return 0;
    return c->item_data[static_cast<std::size_t>(index)];
}
// Follows the same copying rule as get_item_text; an index out of range leaves an empty buffer and
// returns 0.
std::uint32_t list_text(Window dialog, std::uint32_t id, std::int32_t index, char16_t* buffer, std::uint32_t capacity) {
    if (!buffer || capacity == 0) return 0;
    buffer[0] = 0;
    host::ControlState* c = item(dialog, id);
    if (!c || index < 0 || static_cast<std::size_t>(index) >= c->items.size()) return 0;
    const std::u16string& t = c->items[static_cast<std::size_t>(index)];
    const std::size_t n = std::min<std::size_t>(t.size(), capacity - 1);
    std::copy_n(t.data(), n, buffer);
    buffer[n] = 0;
    return static_cast<std::uint32_t>(n);
}
// Removes the entry from all three vectors; an index out of range does nothing.
void list_delete(Window dialog, std::uint32_t id, std::int32_t index) {
    host::ControlState* c = item(dialog, id);
    if (!c || index < 0 || static_cast<std::size_t>(index) >= c->items.size()) return;
    const auto i = static_cast<std::ptrdiff_t>(index);
    c->items.erase(c->items.begin() + i);
    c->item_data.erase(c->item_data.begin() + i);
    c->item_selected.erase(c->item_selected.begin() + i);
}

// The file is read through the machine's host path, and the result is true only when the file
// starts with the bitmap signature "BM".
bool set_item_bitmap_from_file(Window dialog, std::uint32_t id, const char* path) {
    std::ifstream in(machine().host_path(path), std::ios::binary);
    char magic[2] = {};
    if (!in.read(magic, 2) || magic[0] != 'B' || magic[1] != 'M') return false;
    // The path is recorded only when the control exists, but a missing control still gives true.
    if (auto* c = item(dialog, id)) c->bitmap = path;
    return true;
}

// The model keeps no bitmaps: a file's name is shown, and goes with its window.
std::uint32_t dialog_bitmaps_alive() { return 0; }

}  // namespace dvx::platform
