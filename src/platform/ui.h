// User-interface port: modal dialogs built from templates, the calls a dialog's handler makes on
// its window and controls, message boxes, and window threads for the progress windows.
//
// A dialog's logic lives in a DialogHandler that reacts to events; the adapters deliver the
// same events on both builds (win32: DialogBoxParamW and a dialog procedure; host: an in-memory
// window model driven by a script and the virtual clock).
#pragma once
#include <cstdint>
#include <span>

namespace dvx::platform {

// A window (0: none).
using Window = std::uintptr_t;

// Result of run_dialog when the dialog could not be created.
inline constexpr std::intptr_t dialog_failed = -1;

// Command ids and notification codes the handlers see.
inline constexpr std::uint32_t id_ok = 1;
inline constexpr std::uint32_t id_cancel = 2;
inline constexpr std::uint32_t notify_clicked = 0;     // BN_CLICKED
inline constexpr std::uint32_t notify_edit_change = 0x0300;  // EN_CHANGE
inline constexpr std::uint32_t notify_edit_set_focus = 0x0100;  // EN_SETFOCUS
inline constexpr std::uint32_t notify_combo_set_focus = 3;  // CBN_SETFOCUS
inline constexpr std::uint32_t notify_combo_kill_focus = 4;  // CBN_KILLFOCUS

// Message-box styles and answers (the Windows values).
inline constexpr std::uint32_t mb_ok = 0x0;
inline constexpr std::uint32_t mb_icon_hand = 0x10;
inline constexpr std::uint32_t mb_icon_exclamation = 0x30;
inline constexpr std::uint32_t mb_icon_information = 0x40;
inline constexpr std::uint32_t mb_set_foreground = 0x10000;
inline constexpr std::uint32_t mb_topmost = 0x40000;

// Window and control styles of the templates (the Windows values).
inline constexpr std::uint32_t ws_popup = 0x80000000u;
inline constexpr std::uint32_t ws_child = 0x40000000u;
inline constexpr std::uint32_t ws_visible = 0x10000000u;
inline constexpr std::uint32_t ws_disabled = 0x08000000u;
inline constexpr std::uint32_t ws_caption = 0x00C00000u;
inline constexpr std::uint32_t ws_border = 0x00800000u;
inline constexpr std::uint32_t ws_vscroll = 0x00200000u;
inline constexpr std::uint32_t ws_sysmenu = 0x00080000u;
inline constexpr std::uint32_t ws_tabstop = 0x00010000u;
inline constexpr std::uint32_t ws_ex_topmost = 0x00000008u;
inline constexpr std::uint32_t ds_modalframe = 0x80u;
inline constexpr std::uint32_t ds_setforeground = 0x200u;
inline constexpr std::uint32_t ds_fixedsys = 0x8u;
inline constexpr std::uint32_t ds_setfont = 0x40u;
inline constexpr std::uint32_t ds_center = 0x800u;
inline constexpr std::uint32_t ss_center = 0x1u;
inline constexpr std::uint32_t ss_bitmap = 0xEu;
inline constexpr std::uint32_t es_password = 0x20u;
inline constexpr std::uint32_t es_autohscroll = 0x80u;
inline constexpr std::uint32_t es_readonly = 0x800u;
inline constexpr std::uint32_t bs_pushbutton = 0x0u;
inline constexpr std::uint32_t bs_defpushbutton = 0x1u;
inline constexpr std::uint32_t cbs_dropdownlist = 0x3u;
inline constexpr std::uint32_t lbs_notify = 0x1u;
inline constexpr std::uint32_t lbs_sort = 0x2u;
inline constexpr std::uint32_t lbs_multiplesel = 0x8u;

enum class ControlClass { static_text, bitmap, edit, button, combo_box, list_box, progress_bar };

// One control of a template; positions and sizes in dialog units.
struct ControlTemplate {
    std::uint32_t id;
    ControlClass kind;
    const char* text;  // English template text (UTF-8); "" for none
    std::int16_t x, y, width, height;
    std::uint32_t style;  // the class-specific bits and ws_* bits besides ws_child | ws_visible
};

// A dialog template as the module's resources hold it.
struct DialogTemplate {
    std::uint32_t id;
    const char* purpose;  // a comment for readers of the resource script
    std::int16_t width, height;
    std::uint32_t style;
    std::uint32_t ex_style;
    const char* title;
    std::span<const ControlTemplate> controls;
};

enum class KeyEvent { key_down, key_up, app_command };

// The logic of one dialog. The adapter calls on_init once the window and its controls exist,
// then the other events until the handler calls end_dialog; on_closed runs after the dialog
// ended, with its result or dialog_failed (on the window's own thread for run_dialog_thread).
class DialogHandler {
public:
    virtual ~DialogHandler() = default;
    virtual void on_init(Window dialog) = 0;
    virtual void on_command(Window, std::uint32_t /*id*/, std::uint32_t /*code*/) {}
    virtual void on_timer(Window, std::uint32_t /*id*/) {}
    virtual void on_key(Window, KeyEvent) {}
    // WM_USER + offset posted to the window.
    virtual void on_user(Window, std::uint32_t /*offset*/) {}
    virtual void on_closed(std::intptr_t /*result*/) {}
};

// The module whose resources hold the templates; 0 (the default) is the module that holds this
// code. The host model needs none.
void set_dialog_module(std::uintptr_t module);

// Runs the dialog modally on the calling thread; its result, or dialog_failed when the template
// is missing or the window cannot be created.
std::intptr_t run_dialog(const DialogTemplate& tmpl, Window owner, DialogHandler& handler);
// Runs the dialog modally on a thread of its own; false when that thread cannot start (then
// on_closed is not called). The handler must outlive the dialog.
bool run_dialog_thread(const DialogTemplate& tmpl, DialogHandler& handler);
void end_dialog(Window dialog, std::intptr_t result);

// LoadBitmapW of a bitmap resource of the module that holds this code (the dialogs' module);
// null with *error set (the thread's last error) when it cannot be loaded.
void* load_bitmap_resource(std::uint32_t id, std::uint32_t* error);

// MessageBoxW; the button the user chose (1 for OK).
std::int32_t message_box(Window owner, const char16_t* text, const char16_t* caption, std::uint32_t style);

Window foreground_window();
Window desktop_window();
// Repaints the active window (after a progress window went away).
void repaint_active_window();

// Window and control operations.
void set_window_text(Window window, const char16_t* text);
void show_window(Window window, bool show);
void make_topmost_zero_size(Window window);
void post_user_message(Window window, std::uint32_t offset);
void set_item_text(Window dialog, std::uint32_t id, const char16_t* text);
// GetDlgItemTextW: at most capacity - 1 characters and a terminator; the count copied.
std::uint32_t get_item_text(Window dialog, std::uint32_t id, char16_t* buffer, std::uint32_t capacity);
std::uint32_t item_text_length(Window dialog, std::uint32_t id);
void enable_item(Window dialog, std::uint32_t id, bool enable);
void show_item(Window dialog, std::uint32_t id, bool show);
void redraw_item(Window dialog, std::uint32_t id);
void focus_item(Window dialog, std::uint32_t id);
void limit_text(Window dialog, std::uint32_t id, std::uint32_t characters);
void caret_to_end(Window dialog, std::uint32_t id);
void set_timer(Window window, std::uint32_t id, std::uint32_t interval_ms);
void kill_timer(Window window, std::uint32_t id);
void progress_range(Window dialog, std::uint32_t id, std::uint32_t low, std::uint32_t high);
void progress_position(Window dialog, std::uint32_t id, std::uint32_t position);
// Combo and list boxes: the new entry's index, or -1.
std::int32_t combo_add(Window dialog, std::uint32_t id, const char16_t* text);
void combo_select(Window dialog, std::uint32_t id, std::int32_t index);
std::int32_t combo_selection(Window dialog, std::uint32_t id);
std::int32_t list_add(Window dialog, std::uint32_t id, const char16_t* text, std::uintptr_t data);
std::int32_t list_count(Window dialog, std::uint32_t id);
bool list_selected(Window dialog, std::uint32_t id, std::int32_t index);
std::uintptr_t list_data(Window dialog, std::uint32_t id, std::int32_t index);
// The entry's text into buffer (capacity in characters, terminated); the length or 0.
std::uint32_t list_text(Window dialog, std::uint32_t id, std::int32_t index, char16_t* buffer, std::uint32_t capacity);
void list_delete(Window dialog, std::uint32_t id, std::int32_t index);
// Loads a bitmap file (an 8-bit path) into a static control; false when the file is not a
// readable bitmap. The bitmap, and the image the control showed before, are deleted with the
// window.
bool set_item_bitmap_from_file(Window dialog, std::uint32_t id, const char* path);
// Bitmaps that set_item_bitmap_from_file made or took over and that are not deleted yet: 0 while
// no window with such a bitmap is open.
std::uint32_t dialog_bitmaps_alive();

}  // namespace dvx::platform
