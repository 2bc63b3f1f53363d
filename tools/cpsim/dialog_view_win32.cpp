// cpsim.exe's dialogs (dialog_view.h): the module's dialogs and message boxes are real windows on
// Wine's display. A watcher thread finds each one as it appears, prints it as the host build
// prints its window model (the positions and the template's number come from the module's own
// dialog resources) and answers it from the script through the Windows API: text set into the
// field, the button's command sent, the entry selected, a key pressed, a message box's button.
//
// As on the host, the answers go to the newest dialog of the thread that called into the module
// (the windows of the module's own window threads only show); a message box, on any thread,
// takes a `box:N` answer or OK. A dialog with no answer left is closed with Escape (IDCANCEL)
// once it has been quiet for a moment, unless its timers are still running (a countdown, a
// poll), for at most 15 s; one that stays open after Escape is ended as the host's model ends
// it: so a run never waits for a person. Timers are seen, and such a dialog ended, through a message hook on the
// calling thread.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "dialog_text.h"
#include "dialog_view.h"
#include "lsa/secret_wipe.h"
#include "module_loader.h"
#include "module_output.h"
#include "options.h"
#include "win32port/dialog_export.h"

namespace cpsim {

namespace {

constexpr DWORD poll_ms = 20;
constexpr UINT send_timeout_ms = 5000;
constexpr ULONGLONG quiet_ms = 1500;         // no answer and no timer for this long: Escape
// A dialog whose timers run on gets Escape after this. The host's model waits a minute of its
// virtual clock; here the minute would be real. 15 s is more than any of the module's windows
// needs to end by its own timers (the logon-as countdown takes 8.1 s); the one whose timers run
// longer waits for the token, which no step can bring while the window holds the script.
constexpr ULONGLONG longest_timer_ms = 15000;
constexpr std::uint32_t static_text_id = 0xFFFF;

// Windows' own lock: this C library has no std::mutex.
class Lock {
public:
    Lock() { InitializeCriticalSection(&section_); }
    void lock() { EnterCriticalSection(&section_); }
    void unlock() { LeaveCriticalSection(&section_); }

private:
    CRITICAL_SECTION section_;
};

class Hold {
public:
    explicit Hold(Lock& l) : lock_(l) { lock_.lock(); }
    ~Hold() { lock_.unlock(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    Lock& lock_;
};

struct Shared {
    Lock lock;
    std::deque<DialogAnswer> answers;
    int help_desk_answers = 0;  // `answer response` still to be given
    std::map<HWND, ULONGLONG> last_timer;
    HWND end_now = nullptr;  // a dialog that ignored Escape: ended on its own thread
    WPARAM marker_seen = 0;  // the last marker the calling thread took (see post_and_wait)
};

Shared& shared() {
    static Shared s;
    return s;
}

DWORD g_caller_thread = 0;
HHOOK g_hook = nullptr;
volatile LONG g_printed = 1;  // print_dialogs

void wipe(std::wstring& text) {
    if (!text.empty()) SecureZeroMemory(text.data(), text.size() * sizeof(wchar_t));
    text.clear();
}

std::string utf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                      nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring wide(const std::string& text) {
    if (text.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

// A message to a window of another thread, given up after a few seconds (a window whose thread
// is busy in the driver must not stop the watcher for ever); 0 when it was not answered.
LRESULT ask(HWND w, UINT message, WPARAM wparam = 0, LPARAM lparam = 0) {
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(w, message, wparam, lparam, SMTO_NORMAL, send_timeout_ms, &result)) return 0;
    return static_cast<LRESULT>(result);
}

// True once the window's thread has taken a message: the dialog's WM_INITDIALOG is over.
bool settled(HWND w) {
    DWORD_PTR result = 0;
    return SendMessageTimeoutW(w, WM_NULL, 0, 0, SMTO_NORMAL, send_timeout_ms, &result) != 0;
}

std::wstring window_text(HWND w) {
    const LRESULT n = ask(w, WM_GETTEXTLENGTH);
    if (n <= 0) return {};
    std::wstring text(static_cast<std::size_t>(n) + 1, L'\0');
    const LRESULT got = ask(w, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
    text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return text;
}

std::wstring class_name(HWND w) {
    wchar_t name[64] = {};
    const int n = GetClassNameW(w, name, 64);
    return std::wstring(name, n > 0 ? static_cast<std::size_t>(n) : 0);
}

// ---- the module's dialog resources: each template's number and its controls' places ----

struct TemplateControl {
    std::uint32_t id;
    int x, y;
};

struct DialogResource {
    std::uint32_t id = 0;
    std::vector<TemplateControl> controls;
};

// Reads a dialog template (DLGTEMPLATEEX or DLGTEMPLATE) of size bytes; false when it does not
// parse. Every read is checked against the size: the resource is the module's, not cpsim's.
class TemplateReader {
public:
    TemplateReader(const std::uint8_t* p, std::size_t size) : p_(p), size_(size) {}
    bool word(std::uint16_t* v) {
        if (at_ + 2 > size_) return false;
        *v = static_cast<std::uint16_t>(p_[at_] | (p_[at_ + 1] << 8));
        at_ += 2;
        return true;
    }
    bool dword(std::uint32_t* v) {
        std::uint16_t lo = 0, hi = 0;
        if (!word(&lo) || !word(&hi)) return false;
        *v = lo | (static_cast<std::uint32_t>(hi) << 16);
        return true;
    }
    bool skip(std::size_t n) {
        if (at_ + n > size_) return false;
        at_ += n;
        return true;
    }
    // A string or an ordinal (0xFFFF then a word), or nothing (0).
    bool string_or_ordinal() {
        std::uint16_t first = 0;
        if (!word(&first)) return false;
        if (first == 0xFFFF) return skip(2);
        for (std::uint16_t c = first; c != 0;)
            if (!word(&c)) return false;
        return true;
    }
    bool string() {
        for (std::uint16_t c = 1; c != 0;)
            if (!word(&c)) return false;
        return true;
    }
    bool align() { return skip((4 - at_ % 4) % 4); }

private:
    const std::uint8_t* p_;
    std::size_t size_;
    std::size_t at_ = 0;
};

constexpr std::uint32_t ds_setfont = 0x40, ds_shellfont = 0x48;

bool parse_template(const std::uint8_t* p, std::size_t size, DialogResource* d) {
    TemplateReader r(p, size);
    std::uint16_t version = 0, signature = 0, count = 0;
    std::uint32_t style = 0, skipped = 0;
    std::uint16_t unused = 0;
    if (!r.word(&version) || !r.word(&signature)) return false;
    const bool extended = version == 1 && signature == 0xFFFF;
    if (extended) {
        if (!r.dword(&skipped) || !r.dword(&skipped) || !r.dword(&style)) return false;
    } else {
        style = version | (static_cast<std::uint32_t>(signature) << 16);
        if (!r.dword(&skipped)) return false;
    }
    if (!r.word(&count) || !r.skip(8) || !r.string_or_ordinal() || !r.string_or_ordinal() || !r.string()) return false;
    if ((style & ds_setfont) || (style & ds_shellfont) == ds_shellfont) {
        if (!r.word(&unused)) return false;
        if (extended && !r.skip(4)) return false;
        if (!r.string()) return false;
    }
    for (std::uint16_t i = 0; i < count; ++i) {
        std::uint16_t x = 0, y = 0, id16 = 0, extra = 0;
        std::uint32_t id = 0;
        if (!r.align()) return false;
        if (extended && !r.skip(12)) return false;   // help id, extended style, style
        if (!extended && !r.skip(8)) return false;   // style, extended style
        if (!r.word(&x) || !r.word(&y) || !r.skip(4)) return false;
        if (extended) {
            if (!r.dword(&id)) return false;
        } else {
            if (!r.word(&id16)) return false;
            id = id16;
        }
        if (!r.string_or_ordinal() || !r.string_or_ordinal() || !r.word(&extra) || !r.skip(extra)) return false;
        d->controls.push_back({id, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)});
    }
    return true;
}

BOOL CALLBACK add_resource(HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR list) {
    if (!IS_INTRESOURCE(name)) return TRUE;
    HRSRC found = FindResourceW(module, name, type);
    HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes) return TRUE;
    DialogResource d;
    d.id = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(name));
    if (parse_template(static_cast<const std::uint8_t*>(bytes), SizeofResource(module, found), &d))
        reinterpret_cast<std::vector<DialogResource>*>(list)->push_back(std::move(d));
    return TRUE;
}

// The module's dialog templates, read again for each window: the module may have been loaded
// anew (cpsim loads it for each logon screen). The window's own module is held while it is read.
std::vector<DialogResource> dialog_resources(HWND w) {
    std::vector<DialogResource> list;
    const auto instance = reinterpret_cast<LPCWSTR>(GetWindowLongPtrW(w, GWLP_HINSTANCE));
    HMODULE module = nullptr;
    // A message box is the system's dialog, not one of the module's.
    if (!instance || reinterpret_cast<HMODULE>(const_cast<wchar_t*>(instance)) == GetModuleHandleW(L"user32.dll") ||
        !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, instance, &module))
        return list;
    EnumResourceNamesW(module, MAKEINTRESOURCEW(5), add_resource, reinterpret_cast<LONG_PTR>(&list));  // RT_DIALOG
    FreeLibrary(module);
    return list;
}

// ---- what a window shows ----

std::vector<HWND> children(HWND w) {
    std::vector<HWND> out;
    for (HWND c = GetWindow(w, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) out.push_back(c);
    return out;
}

std::uint32_t control_id(HWND c) { return static_cast<std::uint32_t>(GetDlgCtrlID(c)) & 0xFFFFu; }

// The template whose controls are exactly the window's, in the same order; null when none is.
const DialogResource* template_of(HWND w, const std::vector<DialogResource>& resources) {
    const std::vector<HWND> shown = children(w);
    for (const auto& d : resources) {
        if (d.controls.size() != shown.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < shown.size() && same; ++i) same = (d.controls[i].id & 0xFFFFu) == control_id(shown[i]);
        if (same) return &d;
    }
    return nullptr;
}

std::string logo_value() {
    wchar_t path[MAX_PATH + 1] = {};
    DWORD size = sizeof path - sizeof(wchar_t);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, L"Software\\Brenhold\\Credential Provider", L"Logo", RRF_RT_REG_SZ, nullptr,
                     path, &size) != ERROR_SUCCESS)
        return "?";
    return utf8(path);
}

ControlPicture picture_of(HWND c) {
    ControlPicture p;
    p.id = control_id(c);
    const auto style = static_cast<std::uint32_t>(GetWindowLongW(c, GWL_STYLE));
    p.visible = (style & WS_VISIBLE) != 0;
    p.enabled = IsWindowEnabled(c) != FALSE;
    const std::wstring cls = class_name(c);
    auto text = [&] {
        std::wstring t = window_text(c);
        p.text = utf8(t);
        wipe(t);
    };
    if (!lstrcmpiW(cls.c_str(), L"Static")) {
        if ((style & SS_TYPEMASK) == SS_BITMAP) {
            p.kind = ControlKind::bitmap;
            // The module's own banner is a resource bitmap; a logo file is loaded as a DIB section.
            DIBSECTION dib{};
            const auto image = reinterpret_cast<HGDIOBJ>(ask(c, STM_GETIMAGE, IMAGE_BITMAP));
            if (image && GetObjectW(image, sizeof dib, &dib) == sizeof dib) p.bitmap = logo_value();
        } else {
            p.kind = ControlKind::label;
            text();
        }
    } else if (!lstrcmpiW(cls.c_str(), L"Edit")) {
        p.kind = ControlKind::edit;
        p.password = (style & ES_PASSWORD) != 0;
        p.enabled = p.enabled && !(style & ES_READONLY);
        text();
    } else if (!lstrcmpiW(cls.c_str(), L"Button")) {
        p.kind = ControlKind::button;
        text();
    } else if (!lstrcmpiW(cls.c_str(), L"ComboBox") || !lstrcmpiW(cls.c_str(), L"ListBox")) {
        const bool combo = !lstrcmpiW(cls.c_str(), L"ComboBox");
        p.kind = combo ? ControlKind::combo_box : ControlKind::list_box;
        const LRESULT count = ask(c, combo ? CB_GETCOUNT : LB_GETCOUNT);
        for (LRESULT i = 0; i < count && i < 1000; ++i) {
            const LRESULT n = ask(c, combo ? CB_GETLBTEXTLEN : LB_GETTEXTLEN, static_cast<WPARAM>(i));
            std::wstring item(static_cast<std::size_t>(n > 0 ? n : 0) + 1, L'\0');
            const LRESULT got = ask(c, combo ? CB_GETLBTEXT : LB_GETTEXT, static_cast<WPARAM>(i),
                                    reinterpret_cast<LPARAM>(item.data()));
            item.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
            p.items.push_back(utf8(item));
            p.item_selected.push_back(!combo && ask(c, LB_GETSEL, static_cast<WPARAM>(i)) > 0);
        }
        if (combo) p.selection = static_cast<int>(ask(c, CB_GETCURSEL));
    } else if (!lstrcmpiW(cls.c_str(), PROGRESS_CLASSW)) {
        p.kind = ControlKind::progress_bar;
        p.range_low = static_cast<std::uint32_t>(ask(c, PBM_GETRANGE, TRUE));
        p.range_high = static_cast<std::uint32_t>(ask(c, PBM_GETRANGE, FALSE));
        p.position = static_cast<std::uint32_t>(ask(c, PBM_GETPOS));
    } else {
        p.kind = ControlKind::label;
    }
    return p;
}

// The style whose buttons a message box shows (the low four bits MessageBox was given).
std::uint32_t message_box_style(HWND w) {
    bool has[8] = {};
    for (HWND c : children(w))
        if (!lstrcmpiW(class_name(c).c_str(), L"Button") && control_id(c) < 8 &&
            (GetWindowLongW(c, GWL_STYLE) & WS_VISIBLE))
            has[control_id(c)] = true;
    if (has[IDYES] && has[IDNO]) return has[IDCANCEL] ? MB_YESNOCANCEL : MB_YESNO;
    if (has[IDABORT]) return MB_ABORTRETRYIGNORE;
    if (has[IDRETRY]) return MB_RETRYCANCEL;
    if (has[IDOK] && has[IDCANCEL]) return MB_OKCANCEL;
    return MB_OK;
}

struct Shown {
    HWND window = nullptr;
    DWORD thread = 0;
    bool message_box = false;
    std::uint32_t template_id = 0;
    ULONGLONG quiet_since = 0;  // the last answer (or the window's appearance)
    bool box_answered = false;
};

// What a dialog of the module's template t shows now; false for a zero-size window, which
// shows nothing.
bool picture_of_dialog(HWND w, const DialogResource& t, DialogPicture* d) {
    RECT r{};
    GetWindowRect(w, &r);
    if (r.right == r.left || r.bottom == r.top) return false;
    *d = DialogPicture{utf8(window_text(w)), t.id, {}};
    const std::vector<HWND> shown = children(w);
    for (std::size_t i = 0; i < shown.size() && i < t.controls.size(); ++i) {
        ControlPicture p = picture_of(shown[i]);
        p.x = t.controls[i].x;
        p.y = t.controls[i].y;
        d->controls.push_back(std::move(p));
    }
    return true;
}

// Prints a window the moment it is found, as the host prints its model's windows. What it shows
// is read first: the output is held only while it is written (the module's thread may need it).
Shown show_window(HWND w) {
    Shown s{w, GetWindowThreadProcessId(w, nullptr), false, 0, GetTickCount64(), false};
    const std::vector<DialogResource> resources = dialog_resources(w);
    const DialogResource* t = template_of(w, resources);
    const std::wstring caption = window_text(w);
    if (!t) {
        // Not one of the module's templates: a message box.
        s.message_box = true;
        std::wstring text;
        for (HWND c : children(w))
            if (!lstrcmpiW(class_name(c).c_str(), L"Static") && (control_id(c) == static_text_id || text.empty()))
                text = window_text(c);
        const std::uint32_t style = message_box_style(w);
        OwnOutput own;
        print_message_box(utf8(caption), utf8(text), style);
        return s;
    }
    s.template_id = t->id;
    DialogPicture d;
    if (!picture_of_dialog(w, *t, &d)) return s;
    std::string challenge;
    if (t->id == challenge_response_dialog)
        for (std::uint32_t i = 0; i < challenge_groups; ++i)
            if (HWND c = GetDlgItem(w, static_cast<int>(first_challenge_group + i))) challenge += utf8(window_text(c));
    {
        OwnOutput own;
        if (InterlockedCompareExchange(&g_printed, 1, 1)) print_dialog(d);
        if (t->id == challenge_response_dialog) {
            std::vector<DialogAnswer> typed;
            help_desk(challenge, &typed);
            Hold hold(shared().lock);
            if (shared().help_desk_answers > 0) {
                --shared().help_desk_answers;
                shared().answers.insert(shared().answers.begin(), typed.begin(), typed.end());
            }
        }
    }
    for (auto& c : d.controls) dvx::sim::lsa::wipe(c.text);
    return s;
}

// ---- answering ----

bool usable(HWND c) { return c && IsWindowEnabled(c) && (GetWindowLongW(c, GWL_STYLE) & WS_VISIBLE); }

constexpr LPARAM marker_mark = 0x44565843;  // lParam of the watcher's markers
constexpr DWORD taken_ms = 5000;

// Posts a message as a control or the keyboard would, and waits until the dialog's thread has
// taken it and what it led to: a marker posted behind it reaches that thread's message hook
// once the message before it was handled (or a dialog it opened is waiting for the person), or
// the window is gone. A message sent to the window instead would be taken before what was
// posted, so the next answer could reach a dialog that is about to close.
void post_and_wait(HWND w, UINT message, WPARAM wparam, LPARAM lparam) {
    static WPARAM next_marker = 0;
    const WPARAM marker = ++next_marker;
    if (!PostMessageW(w, message, wparam, lparam) || !PostMessageW(w, WM_NULL, marker, marker_mark)) return;
    const ULONGLONG start = GetTickCount64();
    while (IsWindow(w) && GetTickCount64() - start < taken_ms) {
        {
            Hold hold(shared().lock);
            if (shared().marker_seen == marker) return;
        }
        Sleep(2);
    }
}

void command(HWND w, std::uint32_t id, WORD code, HWND control) {
    post_and_wait(w, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(control));
}

void apply(HWND w, const DialogAnswer& a) {
    HWND c = a.id ? GetDlgItem(w, static_cast<int>(a.id)) : nullptr;
    switch (a.kind) {
        case DialogAnswer::Kind::type: {
            if (!usable(c)) return;  // as a person cannot type into it
            std::wstring text = wide(a.text);
            // Typing stops at the field's limit; WM_SETTEXT alone would not.
            const LRESULT limit = ask(c, EM_GETLIMITTEXT);
            if (limit > 0 && text.size() > static_cast<std::size_t>(limit)) text.resize(static_cast<std::size_t>(limit));
            ask(c, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
            wipe(text);
            return;
        }
        case DialogAnswer::Kind::click:
            if (usable(c)) command(w, a.id, BN_CLICKED, c);
            return;
        case DialogAnswer::Kind::select: {
            if (!c) return;
            const std::wstring cls = class_name(c);
            if (!lstrcmpiW(cls.c_str(), L"ListBox")) {
                if (GetWindowLongW(c, GWL_STYLE) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL))
                    ask(c, LB_SETSEL, TRUE, a.value);
                else
                    ask(c, LB_SETCURSEL, static_cast<WPARAM>(a.value));
            } else {
                ask(c, CB_SETCURSEL, static_cast<WPARAM>(a.value));
            }
            command(w, a.id, 1, c);  // CBN_SELCHANGE, LBN_SELCHANGE
            return;
        }
        case DialogAnswer::Kind::key: post_and_wait(w, WM_KEYDOWN, VK_SHIFT, 0); return;
        case DialogAnswer::Kind::wait: Sleep(static_cast<DWORD>(a.value)); return;
        case DialogAnswer::Kind::box:
        case DialogAnswer::Kind::help_desk: return;
    }
}

bool timer_running(HWND w, ULONGLONG now) {
    Hold hold(shared().lock);
    const auto it = shared().last_timer.find(w);
    return it != shared().last_timer.end() && now - it->second < quiet_ms;
}

// Gives the newest dialog of the calling thread its next answer, or Escape when it has none.
void answer(Shown& s) {
    const ULONGLONG now = GetTickCount64();
    if (s.message_box) {
        if (s.box_answered && now - s.quiet_since < quiet_ms) return;
        std::int32_t button = IDOK;
        {
            Hold hold(shared().lock);
            auto& q = shared().answers;
            if (!s.box_answered && !q.empty() && q.front().kind == DialogAnswer::Kind::box) {
                button = q.front().value;
                q.pop_front();
            }
        }
        command(s.window, static_cast<std::uint32_t>(button), BN_CLICKED, nullptr);
        s.box_answered = true;
        s.quiet_since = now;
        return;
    }
    DialogAnswer a;
    bool have = false;
    {
        Hold hold(shared().lock);
        auto& q = shared().answers;
        if (!q.empty() && q.front().kind != DialogAnswer::Kind::box) {
            a = q.front();
            dvx::sim::lsa::wipe(q.front().text);  // a typed answer may be a password
            q.pop_front();
            have = true;
        }
    }
    if (have) {
        apply(s.window, a);
        dvx::sim::lsa::wipe(a.text);
        s.quiet_since = GetTickCount64();
        return;
    }
    const ULONGLONG quiet = now - s.quiet_since;
    if (quiet < quiet_ms || (timer_running(s.window, now) && quiet < longest_timer_ms)) return;
    dialog_left_unanswered(s.template_id);
    // Escape; a dialog that stays open after it (a wait for the token takes only OK or the
    // token) is ended with IDCANCEL by its own thread, as the host's model ends it: a run never
    // waits for a person.
    command(s.window, IDCANCEL, BN_CLICKED, nullptr);
    if (IsWindow(s.window) && IsWindowVisible(s.window)) {
        {
            Hold hold(shared().lock);
            shared().end_now = s.window;
        }
        post_and_wait(s.window, WM_NULL, 0, 0);
    }
    s.quiet_since = GetTickCount64();
}

// ---- the watcher ----

BOOL CALLBACK add_dialog(HWND w, LPARAM list) {
    DWORD process = 0;
    GetWindowThreadProcessId(w, &process);
    if (process == GetCurrentProcessId() && class_name(w) == L"#32770")
        reinterpret_cast<std::vector<HWND>*>(list)->push_back(w);
    return TRUE;
}

DWORD WINAPI watch(LPVOID) {
    std::vector<Shown> open;  // oldest first
    for (;;) {
        Sleep(poll_ms);
        std::vector<HWND> now;
        EnumWindows(add_dialog, reinterpret_cast<LPARAM>(&now));
        std::erase_if(open, [&](const Shown& s) {
            return !IsWindow(s.window) || std::find(now.begin(), now.end(), s.window) == now.end();
        });
        for (HWND w : now) {
            if (std::find_if(open.begin(), open.end(), [&](const Shown& s) { return s.window == w; }) != open.end())
                continue;
            if (!settled(w) || !IsWindow(w)) continue;
            open.push_back(show_window(w));
        }
        // A message box is answered on whatever thread it shows; a dialog's answers go to the
        // newest one of the thread that called into the module.
        for (Shown& s : open)
            if (s.message_box) answer(s);
        for (auto it = open.rbegin(); it != open.rend(); ++it)
            if (!it->message_box && it->thread == g_caller_thread) {
                answer(*it);
                break;
            }
    }
}

// Runs on the calling thread as it takes each message of its windows: notes the dialogs' timers,
// and ends the dialog the watcher gave up on (EndDialog belongs to the dialog's own thread).
LRESULT CALLBACK see_messages(int code, WPARAM wparam, LPARAM lparam) {
    if (code == HC_ACTION) {
        const auto* m = reinterpret_cast<const MSG*>(lparam);
        HWND end = nullptr;
        {
            Hold hold(shared().lock);
            if (m->message == WM_TIMER && m->hwnd) shared().last_timer[GetAncestor(m->hwnd, GA_ROOT)] = GetTickCount64();
        if (m->message == WM_NULL && m->lParam == marker_mark) shared().marker_seen = m->wParam;
            std::swap(end, shared().end_now);
        }
        if (end && IsWindow(end)) EndDialog(end, IDCANCEL);
    }
    return CallNextHookEx(g_hook, code, wparam, lparam);
}

bool queue(const std::string& text) {
    DialogAnswer a;
    if (!parse_dialog_answer(text, &a)) return false;
    Hold hold(shared().lock);
    if (a.kind == DialogAnswer::Kind::help_desk)
        ++shared().help_desk_answers;
    else
        shared().answers.push_back(std::move(a));
    return true;
}

}  // namespace

bool check_dialog_answer(const std::string& answer_text) {
    DialogAnswer a;
    return parse_dialog_answer(answer_text, &a);
}

bool add_dialog_answer(const std::string& answer_text) { return queue(answer_text); }
bool queue_dialog_answer(const std::string& answer_text) { return queue(answer_text); }

// Whether a dialog can be made at all: an empty template, hidden, made and destroyed at once.
// Without a display Wine still makes plain windows, but every dialog of the module would fail
// (the module logs "cannot be created" and takes another way): the run would end elsewhere than
// on Windows without saying why.
INT_PTR CALLBACK probe_procedure(HWND, UINT, WPARAM, LPARAM) { return FALSE; }  // Wine wants one

bool dialogs_can_be_made() {
    struct {
        DLGTEMPLATE head;
        WORD menu, window_class, title;  // none, the dialog class, no title
    } probe = {};
    probe.head.style = WS_POPUP;
    HWND dialog = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), &probe.head, nullptr, probe_procedure, 0);
    if (!dialog) return false;
    DestroyWindow(dialog);
    return true;
}

std::string install_dialog_view() {
    if (g_caller_thread) return {};
    // The display driver is loaded here, on this thread, before the watcher starts: loaded by
    // the watcher's first look at the windows, it would take the loader's lock while holding
    // the window system's, as this thread, loading the module (whose start-up asks the display
    // for a device context), holds the loader's and waits for the window system's: Wine then
    // hangs both.
    if (HDC screen = GetDC(nullptr)) ReleaseDC(nullptr, screen);
    if (!dialogs_can_be_made())
        return "there is no display for the module's dialogs and message boxes (under Wine, give it one: "
               "xvfb-run -a wine cpsim.exe ...)";
    g_caller_thread = GetCurrentThreadId();
    g_hook = SetWindowsHookExW(WH_GETMESSAGE, see_messages, nullptr, g_caller_thread);
    HANDLE thread = CreateThread(nullptr, 0, watch, nullptr, 0, nullptr);
    if (thread) CloseHandle(thread);
    return {};
}

namespace {

// `cpsim dialog`: each of the module's dialogs as it is destroyed (its children still there),
// printed once the dialog has ended, as the host prints its model's closed windows.
std::vector<DialogPicture> g_closed;
HHOOK g_closing_hook = nullptr;

LRESULT CALLBACK see_closing(int code, WPARAM wparam, LPARAM lparam) {
    const auto* m = reinterpret_cast<const CWPSTRUCT*>(lparam);
    if (code == HC_ACTION && m->message == WM_DESTROY && class_name(m->hwnd) == L"#32770") {
        const std::vector<DialogResource> resources = dialog_resources(m->hwnd);
        DialogPicture d;
        if (const DialogResource* t = template_of(m->hwnd, resources); t && picture_of_dialog(m->hwnd, *t, &d))
            g_closed.push_back(std::move(d));
    }
    return CallNextHookEx(g_closing_hook, code, wparam, lparam);
}

}  // namespace

void print_dialogs(bool printed) { InterlockedExchange(&g_printed, printed ? 1 : 0); }

int show_dialog(const std::vector<std::string>& arguments, const std::string& module_path) {
    const std::string name = arguments.empty() ? "" : arguments[0];
    if (std::string e = install_dialog_view(); !e.empty()) {
        std::fprintf(stderr, "cpsim: %s\n", e.c_str());
        return exit_module;
    }
    // The dialog runs in the module, whose start-up has done what the product does as it starts.
    LoadedModule module;
    std::string error;
    if (!load_module(module_path, &module, &error)) {
        std::fprintf(stderr, "cpsim: %s\n", error.c_str());
        return exit_module;
    }
    const auto open = reinterpret_cast<dvx::sim::win32port::DialogFunction>(reinterpret_cast<void*>(
        GetProcAddress(static_cast<HMODULE>(module.library), dvx::sim::win32port::dialog_export)));
    if (!open) {
        unload_module(&module);
        std::fprintf(stderr, "cpsim: the module %s cannot open a dialog by name (dvxcp_sim.dll can)\n",
                     module_path.c_str());
        return exit_module;
    }
    g_closing_hook = SetWindowsHookExW(WH_CALLWNDPROC, see_closing, nullptr, GetCurrentThreadId());
    std::int32_t result = 0;
    const std::uint32_t rc = open(name.c_str(), &result);
    if (g_closing_hook) UnhookWindowsHookEx(g_closing_hook);
    g_closing_hook = nullptr;
    unload_module(&module);
    OwnOutput own;
    if (rc != 0) {
        std::fprintf(stderr, "cpsim: the module has no dialog '%s'\n", name.c_str());
        return exit_not_as_expected;
    }
    for (DialogPicture& d : g_closed) {
        print_dialog(d, ", as it closed");
        for (auto& c : d.controls) dvx::sim::lsa::wipe(c.text);
    }
    g_closed.clear();
    std::printf("\nResult: %d\n", result);
    return exit_ok;
}

}  // namespace cpsim
