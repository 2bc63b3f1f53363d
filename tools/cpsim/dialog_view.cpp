/*
 * Connects the host build's window model to the text pictures. install_dialog_view sets callbacks
 * that print each shown dialog and message box, report unanswered dialogs, and let the help desk
 * answer the remote-reset dialog. Answers added before installation wait in g_answers and are
 * pushed into the model at install; queue_dialog_answer pushes straight into the live model.
 * `answer response` answers are only counted, and each shown remote-reset dialog uses one of them.
 * show_dialog opens one named dialog inside the module, then prints the dialogs that closed and
 * the transcript's close and ignored lines.
 */
#include "dialog_view.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "diag/catalogue.h"
#include "driver/queries/boot_config.h"
#include "dialog_text.h"
#include "lsa/secret_wipe.h"
#include "module_output.h"
#include "named_dialog.h"
#include "platform/host/ui_model.h"
#include "token_reader.h"

namespace cpsim {

namespace {

using dvx::host::ControlState;
using dvx::platform::ControlClass;

DialogPicture picture_of(const dvx::host::WindowState& w) {
    DialogPicture d{dvx::host::to_utf8(w.caption), w.tmpl->id, {}};
    for (const ControlState& c : w.controls) {
        ControlPicture p;
        p.id = c.id;
        // Positions come from the template control with the same id; a control with no template
        // entry stays at 0,0 and sorts to the top.
        for (const auto& t : w.tmpl->controls)
            if (t.id == c.id) {
                p.x = t.x;
                p.y = t.y;
                break;
            }
        switch (c.kind) {
            case ControlClass::bitmap: p.kind = ControlKind::bitmap; break;
            case ControlClass::static_text: p.kind = ControlKind::label; break;
            case ControlClass::edit: p.kind = ControlKind::edit; break;
            case ControlClass::button: p.kind = ControlKind::button; break;
            case ControlClass::combo_box: p.kind = ControlKind::combo_box; break;
            case ControlClass::list_box: p.kind = ControlKind::list_box; break;
            case ControlClass::progress_bar: p.kind = ControlKind::progress_bar; break;
        }
        p.visible = c.visible;
        // A read-only field shows so, as a disabled one does.
        p.enabled = c.enabled && !(c.kind == ControlClass::edit && (c.style & dvx::platform::es_readonly));
        p.password = c.is_password();
        p.text = dvx::host::to_utf8(c.text);
        // A "resource" bitmap keeps the empty name, which renders as the module's banner.
        if (c.kind == ControlClass::bitmap && c.bitmap != "resource") p.bitmap = c.bitmap;
        for (const auto& item : c.items) p.items.push_back(dvx::host::to_utf8(item));
        p.item_selected = c.item_selected;
        p.selection = c.selection;
        p.range_low = c.range_low;
        p.range_high = c.range_high;
        p.position = c.position;
        d.controls.push_back(std::move(p));
    }
    return d;
}

void show(const dvx::host::WindowState& w, const char* when = "") {
    DialogPicture d = picture_of(w);
    print_dialog(d, when);
    // The picture's texts may hold passwords, so they are wiped once printed.
    for (auto& c : d.controls) dvx::sim::lsa::wipe(c.text);
}

std::vector<dvx::host::UiAction> g_answers;
// `answer response`: remote-reset dialogs still to be answered with what the help desk reads out.
int g_help_desk_answers = 0;

dvx::host::UiAction ui_action(const DialogAnswer& a) {
    using Kind = dvx::host::UiAction::Kind;
    // The text is widened byte by byte, so only ASCII answers arrive intact.
    dvx::host::UiAction u{Kind::click, a.id, std::u16string(a.text.begin(), a.text.end()), a.value,
                          dvx::platform::KeyEvent::key_down};  // ASCII answers
    switch (a.kind) {
        case DialogAnswer::Kind::type: u.kind = Kind::type; break;
        case DialogAnswer::Kind::click: u.kind = Kind::click; break;
        case DialogAnswer::Kind::key: u.kind = Kind::key; break;
        case DialogAnswer::Kind::select: u.kind = Kind::select; break;
        case DialogAnswer::Kind::box: u.kind = Kind::answer; break;
        case DialogAnswer::Kind::wait: u.kind = Kind::wait; break;
        // No action results from this case; help-desk answers are counted in g_help_desk_answers
        // instead.
        case DialogAnswer::Kind::help_desk: break;
    }
    return u;
}

// The help desk reads the challenge on the screen and (for `answer response`) the person types
// what it reads out and presses OK, before any other answer.
void read_out_response(const dvx::host::WindowState& w) {
    std::string challenge;
    // A missing group control adds nothing, so the challenge comes out shorter than 32 characters
    // and the help desk reports no challenge.
    for (std::uint32_t i = 0; i < challenge_groups; ++i)
        if (const ControlState* c = w.control(first_challenge_group + i)) challenge += dvx::host::to_utf8(c->text);
    std::vector<DialogAnswer> typed;
    help_desk(challenge, &typed);
    // The help desk always reads the response out; it is typed in only while an `answer response`
    // is pending.
    if (g_help_desk_answers == 0) return;
    --g_help_desk_answers;
    auto& script = dvx::host::ui_model().script;
    // Pushing to the front in reverse order puts the four groups and OK ahead of every other
    // queued answer, in their own order.
    for (auto it = typed.rbegin(); it != typed.rend(); ++it) script.push_front(ui_action(*it));
}

}  // namespace

bool check_dialog_answer(const std::string& answer) {
    DialogAnswer a;
    return parse_dialog_answer(answer, &a);
}

// Keeps the answer for install_dialog_view; queue_dialog_answer below instead feeds a model that
// is already running.
bool add_dialog_answer(const std::string& answer) {
    DialogAnswer a;
    if (!parse_dialog_answer(answer, &a)) return false;
    if (a.kind == DialogAnswer::Kind::help_desk)
        ++g_help_desk_answers;
    else
        g_answers.push_back(ui_action(a));
    return true;
}

bool queue_dialog_answer(const std::string& answer) {
    DialogAnswer a;
    if (!parse_dialog_answer(answer, &a)) return false;
    if (a.kind == DialogAnswer::Kind::help_desk)
        ++g_help_desk_answers;
    else
        dvx::host::ui_model().push(ui_action(a));
    return true;
}

std::string install_dialog_view() {
    auto& model = dvx::host::ui_model();
    model.on_shown = [](const dvx::host::WindowState& w) {
        OwnOutput own;
        if (!w.zero_size) show(w);
        if (w.tmpl && w.tmpl->id == challenge_response_dialog) read_out_response(w);
    };
    model.on_unanswered = [](const dvx::host::WindowState& w) {
        if (w.tmpl) dialog_left_unanswered(w.tmpl->id);
    };
    model.on_message_box = [](const dvx::host::MessageBoxRecord& box) {
        OwnOutput own;
        print_message_box(dvx::host::to_utf8(box.caption), dvx::host::to_utf8(box.text), box.style);
    };
    // Answers added before installation are handed to the model in the order they were added.
    for (auto& a : g_answers) model.push(a);
    return {};
}

// Does nothing in this build.
void print_dialogs(bool) {}

int show_dialog(const std::vector<std::string>& arguments, const std::string&) {
    const std::string name = arguments.empty() ? "" : arguments[0];
    // As the module does when it starts: the OEM variant (Japanese) comes from the driver.
    dvx::diag::set_oem_variant_source(&dvx::driver::read_oem_version);
    install_dialog_view();
    int result = 0;
    bool known = true;
    // The product's dialogs run here, in cpsim's own copy of it.
    module_call([&] {
        // known is false for a name open_named_dialog does not know; the list of names then goes
        // to stderr and the exit code is 1.
        known = open_named_dialog(name, &result);
        return result;
    });
    if (!known) {
        std::fprintf(stderr, "cpsim: dialog %s\n", dialog_name_list().c_str());
        return 1;
    }
    for (const auto& [id, w] : dvx::host::ui_model().closed)
        if (!w.zero_size) show(w, ", as it closed");
    for (const auto& line : dvx::host::ui_model().transcript)
        if (line.rfind("close ", 0) == 0 || line.find("ignored") != std::string::npos)
            std::printf("  (%s)\n", line.c_str());
    std::printf("\nResult: %d\n", result);
    return 0;
}

}  // namespace cpsim
