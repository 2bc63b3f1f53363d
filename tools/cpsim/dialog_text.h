// What both builds of cpsim share of the dialogs: the text picture of a dialog or message box as
// a person at the screen sees it, the script's answers, and the help desk that reads out the
// response to a remote reset's challenge. The host build fills a picture from its window model
// (dialog_view.cpp); cpsim.exe from the real windows the module opened (dialog_view_win32.cpp).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace cpsim {

enum class ControlKind { bitmap, label, edit, button, combo_box, list_box, progress_bar };

struct ControlPicture {
    std::uint32_t id = 0;
    ControlKind kind = ControlKind::label;
    int x = 0, y = 0;  // the template's position in dialog units: it orders the rows
    bool visible = true;
    bool enabled = true;  // false also for a read-only field: nobody can type into it
    bool password = false;
    std::string text;      // UTF-8; a password field's text is only counted
    std::string bitmap;    // "" for the module's own banner, else the file a logo came from
    std::vector<std::string> items;
    std::vector<bool> item_selected;
    int selection = -1;
    std::uint32_t range_low = 0, range_high = 100, position = 0;
};

struct DialogPicture {
    std::string caption;
    std::uint32_t template_id = 0;
    std::vector<ControlPicture> controls;
};

// Prints the dialog as rows of controls ("+-- caption (dialog N)" ... "+--"); when is added after
// the number (", as it closed").
void print_dialog(const DialogPicture& d, const char* when = "");

// Prints a message box: its caption, text and buttons with the numbers `box:N` answers. The
// buttons come from the style's low four bits.
void print_message_box(const std::string& caption, const std::string& text, std::uint32_t style);

// One scripted answer (see dialog_view.h for the forms).
struct DialogAnswer {
    enum class Kind { type, click, key, select, box, wait, help_desk } kind = Kind::click;
    std::uint32_t id = 0;    // control (type, click, select)
    std::string text;        // type
    std::int32_t value = 0;  // select index, box button, wait milliseconds
};

// False when the text is none of the forms.
bool parse_dialog_answer(const std::string& answer, DialogAnswer* a);

// The remote-reset dialog: its template and the controls the challenge is read from and the
// response typed into.
inline constexpr std::uint32_t challenge_response_dialog = 116;
inline constexpr std::uint32_t first_challenge_group = 1027, challenge_groups = 8;
inline constexpr std::uint32_t first_response_edit = 1035, response_edits = 4;

// The help desk reads the challenge shown (the eight groups joined), answers it with the
// administrator's key and says the response; the answers a person then gives (the four groups
// typed, OK pressed) go to *typed. With no challenge it says so and *typed gets zeros.
void help_desk(const std::string& challenge, std::vector<DialogAnswer>* typed);

// A dialog that gets Escape because no answer is left for it, told by the dialog view. When the
// module opens the same one again and again within one step (it waits for a person: a
// stranger's token left in the reader, say), no step of the run can end the wait: at the tenth
// in a row cpsim says so and ends the run with exit code 1, as it would otherwise never end.
void dialog_left_unanswered(std::uint32_t template_id);
// Each step of the run starts the count afresh.
void new_step_for_dialogs();

}  // namespace cpsim
