// The dialog templates: ids, classes, texts, positions, sizes and styles.
#include "dialogs/dialog_templates.h"

#include <array>

namespace dvx::dialogs {

namespace {

using platform::ControlClass;
using platform::ControlTemplate;
using platform::DialogTemplate;
namespace p = platform;

// Style sets shared by the controls: every control is visible; edits have a border, a tab stop and
// horizontal scrolling; password and read-only edits each add one style to that.
constexpr std::uint32_t visible = p::ws_visible;
constexpr std::uint32_t label = visible;
constexpr std::uint32_t centred = visible | p::ss_center;
constexpr std::uint32_t edit = visible | p::ws_border | p::ws_tabstop | p::es_autohscroll;
constexpr std::uint32_t password = edit | p::es_password;
constexpr std::uint32_t read_only = edit | p::es_readonly;
constexpr std::uint32_t button = visible | p::ws_tabstop | p::bs_pushbutton;
constexpr std::uint32_t default_button = visible | p::ws_tabstop | p::bs_defpushbutton;

// Every captioned dialog is a centred modal popup with its own font; none is visible at creation
// unless its table entry adds the style, as the accounts dialog does.
constexpr std::uint32_t frame = p::ws_popup | p::ws_caption | p::ds_modalframe | p::ds_center | p::ds_fixedsys |
                                p::ds_setfont;
// Adds only the set-foreground style; staying on top comes from the extended style given beside it
// in the table.
constexpr std::uint32_t topmost = p::ds_setforeground;
// Used by the windows without a caption, the wait message and the fingerprint guard, which are
// visible at creation and brought to the foreground.
constexpr std::uint32_t no_caption = p::ws_popup | p::ds_modalframe | p::ds_center | p::ds_fixedsys | p::ds_setfont |
                                     p::ds_setforeground | p::ws_visible;

// Each control is listed as id, class, text, x, y, width, height and style. The banner spans the
// full 341 width at the top-left, 48 high, and has_banner looks for this control's id.
constexpr ControlTemplate banner{id_banner, ControlClass::bitmap, "", 0, 0, 341, 48, visible | p::ss_bitmap};

// The password prompt's masked edit uses id 1000, the same id as the old-password edit of the
// change dialog; ids only need to differ within one template.
constexpr std::array password_prompt{
    banner,
    ControlTemplate{1013, ControlClass::static_text, "Password:", 45, 84, 103, 9, centred},
    ControlTemplate{1000, ControlClass::edit, "", 153, 80, 143, 15, password},
    ControlTemplate{1, ControlClass::button, "OK", 97, 117, 50, 14, default_button},
    ControlTemplate{2, ControlClass::button, "Cancel", 193, 117, 50, 14, button},
};

constexpr std::array logon_as{
    banner,
    ControlTemplate{1003, ControlClass::static_text, "Logon as:", 72, 78, 77, 12, centred},
    ControlTemplate{1001, ControlClass::combo_box, "", 151, 76, 118, 50,
                    visible | p::cbs_dropdownlist | p::ws_vscroll | p::ws_tabstop},
    ControlTemplate{1006, ControlClass::progress_bar, "", 67, 111, 208, 8, visible | p::ws_border},
    ControlTemplate{1, ControlClass::button, "OK", 97, 128, 50, 14, default_button},
    ControlTemplate{2, ControlClass::button, "Cancel", 193, 128, 50, 14, button},
};

// The accounts list is sorted and allows several selections at once, with Delete, Save and Cancel
// stacked to its right at x 258.
constexpr std::array accounts{
    banner,
    ControlTemplate{1008, ControlClass::static_text, "Existing Single Sign On account(s):", 19, 57, 229, 13, label},
    ControlTemplate{1007, ControlClass::list_box, "", 18, 72, 230, 65,
                    visible | p::lbs_sort | p::lbs_multiplesel | p::lbs_notify | p::ws_vscroll | p::ws_border |
                        p::ws_tabstop},
    ControlTemplate{3, ControlClass::button, "Delete", 258, 72, 62, 14, button},
    ControlTemplate{1015, ControlClass::button, "Save", 258, 91, 62, 14, button},
    ControlTemplate{2, ControlClass::button, "Cancel", 258, 111, 62, 14, button},
};

constexpr std::array options{
    banner,
    ControlTemplate{1009, ControlClass::button, "Manage Accounts...", 16, 84, 149, 14, button},
    ControlTemplate{4, ControlClass::button, "Change Dorvanix Password...", 176, 84, 149, 14, button},
    ControlTemplate{1, ControlClass::button, "OK", 140, 119, 62, 14, default_button},
};

// Labels 1010 to 1012 and edits 1000, 1002 and 1005 are the ids the change-password handler sets
// and reads; the edits sit about 21 units apart, at y 59, 80 and 102.
constexpr std::array change_password{
    banner,
    ControlTemplate{1010, ControlClass::static_text, "Old Dorvanix Password:", 37, 63, 118, 9, label},
    ControlTemplate{1000, ControlClass::edit, "", 161, 59, 143, 15, password},
    ControlTemplate{1011, ControlClass::static_text, "New Dorvanix Password:", 37, 85, 118, 9, label},
    ControlTemplate{1002, ControlClass::edit, "", 161, 80, 143, 15, password},
    ControlTemplate{1012, ControlClass::static_text, "Confirm New Dorvanix Password:", 37, 106, 118, 9, label},
    ControlTemplate{1005, ControlClass::edit, "", 161, 102, 143, 15, password},
    ControlTemplate{1, ControlClass::button, "OK", 97, 129, 50, 14, default_button},
    ControlTemplate{2, ControlClass::button, "Cancel", 193, 130, 50, 14, button},
};

// Edits 1017 and 1019 take the new password and its confirmation; id 1019 is a label in the
// challenge dialog and a button in the locked dialog, so ids repeat between templates.
constexpr std::array new_password{
    banner,
    ControlTemplate{1039, ControlClass::static_text, "Please enter a new password.", 10, 52, 326, 20, centred},
    ControlTemplate{1016, ControlClass::static_text, "New Password:", 34, 81, 116, 9, label},
    ControlTemplate{1017, ControlClass::edit, "", 163, 77, 143, 15, password},
    ControlTemplate{1018, ControlClass::static_text, "Confirm New Password:", 34, 103, 116, 9, label},
    ControlTemplate{1019, ControlClass::edit, "", 163, 98, 143, 15, password},
    ControlTemplate{1, ControlClass::button, "OK", 97, 128, 50, 14, default_button},
    ControlTemplate{2, ControlClass::button, "Cancel", 193, 128, 50, 14, button},
};

// Each of the two buttons ends the locked dialog with its own id, 1018 or 1019, as the result.
constexpr std::array token_locked{
    banner,
    ControlTemplate{1020, ControlClass::static_text, "The e-tessera is locked.", 7, 64, 327, 52, centred},
    ControlTemplate{1018, ControlClass::button, "Reset at the admin station", 16, 119, 149, 14, default_button},
    ControlTemplate{1019, ControlClass::button, "Remote reset password", 176, 119, 149, 14, button},
};

// The serial edits 1021 to 1024 and the challenge edits 1027 to 1034 are read-only, 32 units apart
// and 26 wide; the eighth challenge edit ends at 298 + 26 = 324, inside the 341 width. Only the
// response edits 1035 to 1038 accept typing.
constexpr std::array challenge_response{
    banner,
    ControlTemplate{1039, ControlClass::static_text, "", 0, 53, 341, 15, centred},
    ControlTemplate{1026, ControlClass::static_text, "Serial number:", 13, 72, 58, 9, label},
    ControlTemplate{1021, ControlClass::edit, "", 74, 69, 26, 15, read_only},
    ControlTemplate{1022, ControlClass::edit, "", 106, 69, 26, 15, read_only},
    ControlTemplate{1023, ControlClass::edit, "", 138, 69, 26, 15, read_only},
    ControlTemplate{1024, ControlClass::edit, "", 170, 69, 26, 15, read_only},
    ControlTemplate{1025, ControlClass::static_text, "Challenge:", 13, 91, 58, 9, label},
    ControlTemplate{1027, ControlClass::edit, "", 74, 88, 26, 15, read_only},
    ControlTemplate{1028, ControlClass::edit, "", 106, 88, 26, 15, read_only},
    ControlTemplate{1029, ControlClass::edit, "", 138, 88, 26, 15, read_only},
    ControlTemplate{1030, ControlClass::edit, "", 170, 88, 26, 15, read_only},
    ControlTemplate{1031, ControlClass::edit, "", 202, 88, 26, 15, read_only},
    ControlTemplate{1032, ControlClass::edit, "", 234, 88, 26, 15, read_only},
    ControlTemplate{1033, ControlClass::edit, "", 266, 88, 26, 15, read_only},
    ControlTemplate{1034, ControlClass::edit, "", 298, 88, 26, 15, read_only},
    ControlTemplate{1019, ControlClass::static_text, "Response:", 13, 112, 58, 9, label},
    ControlTemplate{1035, ControlClass::edit, "", 74, 108, 26, 15, edit},
    ControlTemplate{1036, ControlClass::edit, "", 106, 108, 26, 15, edit},
    ControlTemplate{1037, ControlClass::edit, "", 138, 108, 26, 15, edit},
    ControlTemplate{1038, ControlClass::edit, "", 170, 108, 26, 15, edit},
    ControlTemplate{1, ControlClass::button, "OK", 97, 132, 50, 14, default_button},
    ControlTemplate{2, ControlClass::button, "Cancel", 193, 132, 50, 14, button},
};

// At 262 by 68, this is one of only two templates without the banner, the other being the
// fingerprint guard, so has_banner gives false for it.
constexpr std::array wait_message{
    ControlTemplate{1039, ControlClass::static_text, "Verifying the e-tessera. Please wait...", 7, 27, 248, 25,
                    centred},
};

// The message text 1040 spans the full width below the banner, with a single OK button under it.
constexpr std::array card_message{
    banner,
    ControlTemplate{1040, ControlClass::static_text, "", 0, 76, 341, 46, centred},
    ControlTemplate{1, ControlClass::button, "OK", 145, 127, 50, 14, p::ws_tabstop | p::bs_defpushbutton},
};

// The window text of every template; init_dialog_frame replaces it at start with the translated
// product caption.
constexpr const char* title = "Security Suite";

// Listed in id order, 103 to 119, and the count 11 must grow with the list. Most dialogs are 341
// by 153; the fingerprint guard is 0 by 0 and has no controls.
const std::array<DialogTemplate, 11> g_templates{{
    {dlg_password_prompt, "password prompt", 341, 153, frame | topmost, p::ws_ex_topmost, title, password_prompt},
    {dlg_logon_as, "logon as", 341, 153, frame, 0, title, logon_as},
    {dlg_accounts, "single sign-on accounts", 341, 153, frame | topmost | visible, p::ws_ex_topmost, title,
     accounts},
    {dlg_options, "options", 341, 153, frame, 0, title, options},
    {dlg_change_password, "change the Dorvanix password", 341, 153, frame, 0, title, change_password},
    {dlg_new_password, "new password after a remote reset", 341, 153, frame, 0, title, new_password},
    {dlg_token_locked, "token locked", 341, 153, frame, 0, title, token_locked},
    {dlg_challenge_response, "remote reset, challenge and response", 341, 153, frame, 0, title,
     challenge_response},
    {dlg_wait_message, "wait message", 262, 68, no_caption, p::ws_ex_topmost, title, wait_message},
    {dlg_card_message, "card message", 341, 153, frame | topmost, p::ws_ex_topmost, title, card_message},
    {dlg_fingerprint_guard, "fingerprint guard window", 0, 0, no_caption, p::ws_ex_topmost, title, {}},
}};

}  // namespace

std::span<const platform::DialogTemplate> dialog_templates() { return g_templates; }

// A linear search over the 11 entries: the first matching id wins, and an unknown id gives null.
const platform::DialogTemplate* find_template(std::uint32_t id) {
    for (const auto& t : g_templates)
        if (t.id == id) return &t;
    return nullptr;
}

// True only when the template lists control 1014; unknown ids, the wait message and the
// fingerprint guard all give false.
bool has_banner(std::uint32_t id) {
    const platform::DialogTemplate* t = find_template(id);
    if (!t) return false;
    for (const auto& c : t->controls)
        if (c.id == id_banner) return true;
    return false;
}

}  // namespace dvx::dialogs
