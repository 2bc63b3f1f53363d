// User-interface port: dialogs from the module's resources, message boxes, controls, timers and
// window threads through the Windows user interface.
#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <new>

#include "platform/ui.h"

namespace dvx::platform {

namespace {

// Module whose resources supply dialogs and bitmaps, set through set_dialog_module; when null,
// resource_module falls back to the module holding this code.
HMODULE g_module = nullptr;
// Set when a handler moved the focus during WM_INITDIALOG (the dialog then keeps it).
thread_local bool t_focus_set = false;
constexpr UINT user_first = 100;  // WM_USER + 100 and above reach the handler

// Window carries the HWND value itself; these convert both ways without any check.
HWND hwnd(Window w) { return reinterpret_cast<HWND>(w); }
Window window(HWND h) { return reinterpret_cast<Window>(h); }
HWND item(Window dialog, std::uint32_t id) { return GetDlgItem(hwnd(dialog), static_cast<int>(id)); }
LRESULT send(Window dialog, std::uint32_t id, UINT message, WPARAM w, LPARAM l) {
    return SendDlgItemMessageW(hwnd(dialog), static_cast<int>(id), message, w, l);
}
// A null text is shown as an empty string.
const wchar_t* wide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text ? text : u""); }

HMODULE resource_module() {
    if (g_module) return g_module;
    HMODULE self = nullptr;
    // FROM_ADDRESS finds the module containing this function's own code; UNCHANGED_REFCOUNT means
    // there is no reference to release. If the call fails, self stays null.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&resource_module), &self);
    return self;
}

void init_controls() {
    // done is set only after InitCommonControlsEx, so the progress bar class is registered before
    // the first dialog, and later calls return at once.
    static bool done = false;
    if (done) return;
    INITCOMMONCONTROLSEX icc{sizeof(INITCOMMONCONTROLSEX), ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&icc);
    done = true;
}

// A bitmap loaded from a file into a dialog's control belongs to the dialog: it is kept as a
// window property with the control's id and deleted when the window is destroyed, together with
// whatever the control hands back (its own banner, or a copy it made of ours).
constexpr wchar_t prop_bitmap[] = L"DvxFileBitmap";
constexpr wchar_t prop_control[] = L"DvxFileBitmapControl";
// Counts bitmaps this code owns: own_bitmap adds one when ownership is taken, and delete_bitmap
// subtracts one only when DeleteObject succeeds, so the count shows bitmaps not yet freed.
std::atomic<std::uint32_t> g_bitmaps_alive{0};

void own_bitmap() { ++g_bitmaps_alive; }
void delete_bitmap(HANDLE bitmap) {
    if (bitmap && DeleteObject(bitmap)) --g_bitmaps_alive;
}

void release_file_bitmap(HWND dialog) {
    // Both properties are removed before anything else, so a destroyed window never keeps them.
    // With no bitmap recorded, the control is not touched.
    HANDLE bitmap = RemovePropW(dialog, prop_bitmap);
    const auto id = static_cast<int>(reinterpret_cast<UINT_PTR>(RemovePropW(dialog, prop_control)));
    if (!bitmap) return;
    // STM_SETIMAGE with 0 detaches the image and returns what the control showed. If that differs
    // from ours (a copy or its own banner), it is counted first so that deleting it keeps the
    // count balanced.
    HANDLE shown = reinterpret_cast<HANDLE>(SendDlgItemMessageW(dialog, id, STM_SETIMAGE, IMAGE_BITMAP, 0));
    if (shown && shown != bitmap) {
        own_bitmap();
        delete_bitmap(shown);
    }
    delete_bitmap(bitmap);
}

INT_PTR CALLBACK dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    // Handled before the handler lookup, so the bitmap is freed even when no handler is stored;
    // WM_DESTROY is not passed to the handler.
    if (message == WM_DESTROY) release_file_bitmap(dialog);
    if (message == WM_INITDIALOG) {
        // The lparam is the DialogHandler given by dialog_box; storing it in DWLP_USER lets every
        // later message find it.
        SetWindowLongPtrW(dialog, DWLP_USER, lparam);
        t_focus_set = false;
        reinterpret_cast<DialogHandler*>(lparam)->on_init(window(dialog));
        // Returning FALSE from WM_INITDIALOG tells the dialog manager not to set the default
        // focus, so a focus chosen in on_init through focus_item stays.
        return t_focus_set ? FALSE : TRUE;
    }
    auto* handler = reinterpret_cast<DialogHandler*>(GetWindowLongPtrW(dialog, DWLP_USER));
    // Messages that arrive before WM_INITDIALOG find no handler and get the default handling.
    if (!handler) return FALSE;
    switch (message) {
        case WM_COMMAND:
            handler->on_command(window(dialog), LOWORD(wparam), HIWORD(wparam));
            // TRUE marks commands and timers as handled, while the key and app-command cases
            // return FALSE so default processing still runs.
            return TRUE;
        case WM_TIMER:
            handler->on_timer(window(dialog), static_cast<std::uint32_t>(wparam));
            return TRUE;
        case WM_KEYDOWN: handler->on_key(window(dialog), KeyEvent::key_down); return FALSE;
        case WM_KEYUP: handler->on_key(window(dialog), KeyEvent::key_up); return FALSE;
        case WM_APPCOMMAND: handler->on_key(window(dialog), KeyEvent::app_command); return FALSE;
        default:
            // Only messages from WM_USER + user_first up to below WM_APP reach on_user, as their
            // offset from WM_USER: post_user_message(w, 105) arrives as on_user(w, 105), while
            // offset 50 falls through to FALSE.
            if (message >= WM_USER + user_first && message < 0x8000) {
                handler->on_user(window(dialog), message - WM_USER);
                return TRUE;
            }
            return FALSE;
    }
}

std::intptr_t dialog_box(std::uint32_t id, HWND owner, DialogHandler& handler) {
    init_controls();
    // Modal: this returns only when the dialog ends, with the value given to EndDialog, or -1 when
    // it cannot be created.
    return DialogBoxParamW(resource_module(), MAKEINTRESOURCEW(id), owner, dialog_proc,
                           reinterpret_cast<LPARAM>(&handler));
}

// Carries the template id and handler to the new thread; it is on the heap because
// run_dialog_thread returns before the thread reads it.
struct ThreadStart {
    std::uint32_t id;
    DialogHandler* handler;
};

DWORD WINAPI dialog_thread(LPVOID parameter) {
    // The thread copies the block and frees it, so it owns it; only a pointer to the handler
    // travels, so the handler must live until on_closed has run on this thread.
    ThreadStart start = *static_cast<ThreadStart*>(parameter);
    delete static_cast<ThreadStart*>(parameter);
    // The dialog has no owner and runs its own message loop on this thread.
    start.handler->on_closed(dialog_box(start.id, nullptr, *start.handler));
    return 0;
}

}  // namespace

// Takes effect for dialogs and bitmaps loaded after the call.
void set_dialog_module(std::uintptr_t module) { g_module = reinterpret_cast<HMODULE>(module); }

void* load_bitmap_resource(std::uint32_t id, std::uint32_t* error) {
    HBITMAP bitmap = LoadBitmapW(resource_module(), MAKEINTRESOURCEW(id));
    // error is written only on failure and only when given. The bitmap goes to the caller and is
    // not counted in g_bitmaps_alive.
    if (!bitmap && error) *error = GetLastError();
    return bitmap;
}

std::intptr_t run_dialog(const DialogTemplate& tmpl, Window owner, DialogHandler& handler) {
    const std::intptr_t result = dialog_box(tmpl.id, hwnd(owner), handler);
    // on_closed runs on the calling thread after the dialog is gone, with the same value that is
    // returned.
    handler.on_closed(result);
    return result;
}

bool run_dialog_thread(const DialogTemplate& tmpl, DialogHandler& handler) {
    auto* start = new (std::nothrow) ThreadStart{tmpl.id, &handler};
    if (!start) return false;
    // If CreateThread fails, the block is freed here because no thread will take it.
    HANDLE thread = CreateThread(nullptr, 0, dialog_thread, start, 0, nullptr);
    if (!thread) {
        delete start;
        return false;
    }
    // The thread handle is closed at once; the thread runs on, and the end of the dialog is known
    // only through on_closed.
    CloseHandle(thread);
    return true;
}

void end_dialog(Window dialog, std::intptr_t result) { EndDialog(hwnd(dialog), result); }

std::int32_t message_box(Window owner, const char16_t* text, const char16_t* caption, std::uint32_t style) {
    return MessageBoxW(hwnd(owner), wide(text), wide(caption), style);
}

Window foreground_window() { return window(GetForegroundWindow()); }
Window desktop_window() { return window(GetDesktopWindow()); }
void repaint_active_window() {
    if (HWND active = GetActiveWindow()) {
        InvalidateRect(active, nullptr, TRUE);
        UpdateWindow(active);
    }
}

void set_window_text(Window w, const char16_t* text) { SetWindowTextW(hwnd(w), wide(text)); }
void show_window(Window w, bool show) { ShowWindow(hwnd(w), show ? SW_SHOW : SW_HIDE); }
// Without SWP_NOSIZE the zero width and height are applied, so the window becomes topmost at zero
// size in its current position.
void make_topmost_zero_size(Window w) { SetWindowPos(hwnd(w), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE); }
// For a dialog run here, offset must be at least user_first to reach on_user.
void post_user_message(Window w, std::uint32_t offset) { PostMessageW(hwnd(w), WM_USER + offset, 0, 0); }

void set_item_text(Window dialog, std::uint32_t id, const char16_t* text) {
    SetDlgItemTextW(hwnd(dialog), static_cast<int>(id), wide(text));
}
std::uint32_t get_item_text(Window dialog, std::uint32_t id, char16_t* buffer, std::uint32_t capacity) {
    if (!buffer || capacity == 0) return 0;
    // The buffer starts terminated, so it reads as empty when nothing is copied; capacity counts
    // characters including the terminator, and the result is the number copied.
    buffer[0] = 0;
    return GetDlgItemTextW(hwnd(dialog), static_cast<int>(id), reinterpret_cast<wchar_t*>(buffer),
                           static_cast<int>(capacity));
}
std::uint32_t item_text_length(Window dialog, std::uint32_t id) {
    const int n = GetWindowTextLengthW(item(dialog, id));
    // A zero or negative length (an error) becomes 0.
    return n > 0 ? static_cast<std::uint32_t>(n) : 0;
}
void enable_item(Window dialog, std::uint32_t id, bool enable) { EnableWindow(item(dialog, id), enable); }
void show_item(Window dialog, std::uint32_t id, bool show) { ShowWindow(item(dialog, id), show ? SW_SHOW : SW_HIDE); }
void redraw_item(Window dialog, std::uint32_t id) {
    HWND h = item(dialog, id);
    InvalidateRect(h, nullptr, TRUE);
    UpdateWindow(h);
}
void focus_item(Window dialog, std::uint32_t id) {
    SetFocus(item(dialog, id));
    // The flag tells dialog_proc, when this is called from on_init, to return FALSE so this focus
    // is kept; the next WM_INITDIALOG resets it.
    t_focus_set = true;
}
void limit_text(Window dialog, std::uint32_t id, std::uint32_t characters) {
    send(dialog, id, EM_LIMITTEXT, characters, 0);
}
void caret_to_end(Window dialog, std::uint32_t id) {
    const auto n = static_cast<WPARAM>(item_text_length(dialog, id));
    // Start and end both at the length put the caret after the last character with nothing
    // selected.
    send(dialog, id, EM_SETSEL, n, static_cast<LPARAM>(n));
}
void set_timer(Window w, std::uint32_t id, std::uint32_t interval_ms) { SetTimer(hwnd(w), id, interval_ms, nullptr); }
void kill_timer(Window w, std::uint32_t id) { KillTimer(hwnd(w), id); }
void progress_range(Window dialog, std::uint32_t id, std::uint32_t low, std::uint32_t high) {
    // PBM_SETRANGE32 takes full 32-bit bounds, where PBM_SETRANGE is limited to 16 bits.
    send(dialog, id, PBM_SETRANGE32, low, static_cast<LPARAM>(high));
}
void progress_position(Window dialog, std::uint32_t id, std::uint32_t position) {
    send(dialog, id, PBM_SETPOS, position, 0);
}
std::int32_t combo_add(Window dialog, std::uint32_t id, const char16_t* text) {
    return static_cast<std::int32_t>(send(dialog, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide(text))));
}
void combo_select(Window dialog, std::uint32_t id, std::int32_t index) {
    send(dialog, id, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}
std::int32_t combo_selection(Window dialog, std::uint32_t id) {
    return static_cast<std::int32_t>(send(dialog, id, CB_GETCURSEL, 0, 0));
}
std::int32_t list_add(Window dialog, std::uint32_t id, const char16_t* text, std::uintptr_t data) {
    const LRESULT index = send(dialog, id, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide(text)));
    // LB_ERR and LB_ERRSPACE are negative, so the item data is set only when the string was added;
    // the index or error code is returned.
    if (index >= 0) send(dialog, id, LB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(data));
    return static_cast<std::int32_t>(index);
}
std::int32_t list_count(Window dialog, std::uint32_t id) {
    return static_cast<std::int32_t>(send(dialog, id, LB_GETCOUNT, 0, 0));
}
bool list_selected(Window dialog, std::uint32_t id, std::int32_t index) {
    return send(dialog, id, LB_GETSEL, static_cast<WPARAM>(index), 0) > 0;
}
std::uintptr_t list_data(Window dialog, std::uint32_t id, std::int32_t index) {
    return static_cast<std::uintptr_t>(send(dialog, id, LB_GETITEMDATA, static_cast<WPARAM>(index), 0));
}
std::uint32_t list_text(Window dialog, std::uint32_t id, std::int32_t index, char16_t* buffer, std::uint32_t capacity) {
    if (!buffer || capacity == 0) return 0;
    buffer[0] = 0;
    const LRESULT length = send(dialog, id, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
    // LB_GETTEXT takes no buffer size, so the length is checked first: a text of L characters
    // needs L + 1, so capacity 10 takes up to 9. A bad index or a text too long gives 0 and an
    // empty buffer.
    if (length < 0 || static_cast<std::uint32_t>(length) >= capacity) return 0;
    const LRESULT n = send(dialog, id, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buffer));
    return n > 0 ? static_cast<std::uint32_t>(n) : 0;
}
void list_delete(Window dialog, std::uint32_t id, std::int32_t index) {
    send(dialog, id, LB_DELETESTRING, static_cast<WPARAM>(index), 0);
}
bool set_item_bitmap_from_file(Window dialog, std::uint32_t id, const char* path) {
    // The bitmap is loaded as a DIB section from the file and counted as owned at once.
    HANDLE bitmap = LoadImageA(nullptr, path, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION);
    if (!bitmap) return false;
    own_bitmap();
    HWND h = hwnd(dialog);
    HANDLE earlier = GetPropW(h, prop_bitmap);
    // The window frees the bitmap when it is destroyed; a bitmap it could not note is not shown.
    if (!SetPropW(h, prop_bitmap, bitmap) ||
        !SetPropW(h, prop_control, reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(id)))) {
        // On failure the earlier bitmap property is put back, or the new one removed, so the
        // window never records a bitmap that is about to be deleted.
        if (earlier)
            SetPropW(h, prop_bitmap, earlier);
        else
            RemovePropW(h, prop_bitmap);
        delete_bitmap(bitmap);
        return false;
    }
    HANDLE previous =
        reinterpret_cast<HANDLE>(send(dialog, id, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap)));
    // What the control showed until now is ours to delete: its own banner, or an earlier file bitmap.
    if (previous && previous != earlier) own_bitmap();
    // Example: the control shows its banner B and nothing is recorded, so B is counted and deleted
    // and only the new bitmap F stays counted; on the next call previous is F, which is deleted
    // here once, and earlier equals it, so it is skipped below.
    delete_bitmap(previous);
    if (earlier && earlier != previous) delete_bitmap(earlier);
    return true;
}

// The number of owned bitmaps not yet deleted, read atomically.
std::uint32_t dialog_bitmaps_alive() { return g_bitmaps_alive.load(); }

}  // namespace dvx::platform
