#include "dialog_view.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "diag/catalogue.h"
#include "dialogs/account_dialogs.h"
#include "driver/queries/boot_config.h"
#include "dialogs/password_dialogs.h"
#include "module_output.h"
#include "platform/host/ui_model.h"
#include "token_reader.h"

namespace cpsim {

namespace {

using dvx::host::ControlState;
using dvx::platform::ControlClass;

std::string shown_text(const ControlState& c) {
    std::string text = dvx::host::to_utf8(c.text);
    std::replace(text.begin(), text.end(), '\n', ' ');
    std::replace(text.begin(), text.end(), '\r', ' ');
    return text;
}

std::string render_control(const ControlState& c) {
    switch (c.kind) {
        case ControlClass::bitmap: return c.bitmap == "resource" ? "[banner]" : "[logo " + c.bitmap + "]";
        case ControlClass::static_text: return shown_text(c);
        case ControlClass::edit: {
            std::string field = c.is_password() ? std::string(c.text.size(), '*') : shown_text(c);
            field.resize(std::max<std::size_t>(field.size(), 12), ' ');
            return "[" + field + "]" + (c.enabled ? "" : "(read-only)");
        }
        case ControlClass::button: return "< " + shown_text(c) + " >" + (c.enabled ? "" : "(disabled)");
        case ControlClass::combo_box: {
            const bool chosen = c.selection >= 0 && static_cast<std::size_t>(c.selection) < c.items.size();
            return "[" + (chosen ? dvx::host::to_utf8(c.items[static_cast<std::size_t>(c.selection)]) : "") + " v]";
        }
        case ControlClass::list_box: {
            std::string out = "list:";
            for (std::size_t i = 0; i < c.items.size(); ++i)
                out += std::string(" [") + (c.item_selected[i] ? "x" : " ") + "] " + dvx::host::to_utf8(c.items[i]);
            return out;
        }
        case ControlClass::progress_bar: {
            const std::uint32_t span = std::max(1u, c.range_high - c.range_low);
            const std::size_t filled = (c.position - c.range_low) * 20u / span;
            return "[" + std::string(filled, '#') + std::string(20 - filled, '.') + "] " + std::to_string(c.position) +
                   "/" + std::to_string(c.range_high);
        }
    }
    return {};
}

void print_dialog(const dvx::host::WindowState& w, const char* when = "") {
    std::printf("\n+-- %s (dialog %u%s)\n", dvx::host::to_utf8(w.caption).c_str(), w.tmpl->id, when);
    std::vector<const ControlState*> shown;
    for (const auto& c : w.controls)
        if (c.visible) shown.push_back(&c);
    const auto position = [&](const ControlState* c) {
        for (const auto& t : w.tmpl->controls)
            if (t.id == c->id) return std::make_pair(static_cast<int>(t.y), static_cast<int>(t.x));
        return std::make_pair(0, 0);
    };
    std::stable_sort(shown.begin(), shown.end(), [&](auto* a, auto* b) { return position(a) < position(b); });
    // Controls within a few dialog units of a row's top share its line, left to right.
    std::vector<std::vector<const ControlState*>> rows;
    int row = -100;
    for (const ControlState* c : shown) {
        if (position(c).first - row > 6) {
            rows.emplace_back();
            row = position(c).first;
        }
        rows.back().push_back(c);
    }
    for (auto& r : rows) {
        std::stable_sort(r.begin(), r.end(), [&](auto* a, auto* b) { return position(a).second < position(b).second; });
        std::string line;
        for (const ControlState* c : r) {
            const std::string part = render_control(*c);
            if (!part.empty()) line += (line.empty() ? "" : "   ") + part;
        }
        if (!line.empty()) std::printf("|  %s\n", line.c_str());
    }
    std::printf("+--\n");
}

// The buttons of a message box style (its low four bits), with the numbers `box:N` answers.
const char* message_box_buttons(std::uint32_t style) {
    switch (style & 0xFu) {
        case 1: return "< OK (1) >  < Cancel (2) >";
        case 2: return "< Abort (3) >  < Retry (4) >  < Ignore (5) >";
        case 3: return "< Yes (6) >  < No (7) >  < Cancel (2) >";
        case 4: return "< Yes (6) >  < No (7) >";
        case 5: return "< Retry (4) >  < Cancel (2) >";
        default: return "< OK (1) >";
    }
}

void print_message_box(const dvx::host::MessageBoxRecord& box) {
    std::printf("\n[message box] %s: %s\n  %s\n", dvx::host::to_utf8(box.caption).c_str(),
                dvx::host::to_utf8(box.text).c_str(), message_box_buttons(box.style));
}

std::vector<dvx::host::UiAction> g_answers;
// `answer response`: remote-reset dialogs still to be answered with what the help desk reads out.
int g_help_desk_answers = 0;

constexpr std::uint32_t challenge_response_dialog = 116;
constexpr std::uint32_t first_challenge_group = 1027, challenge_groups = 8;
constexpr std::uint32_t first_response_edit = 1035, response_edits = 4;

// The help desk reads the challenge on the screen, answers it with the administrator's key, and
// (for `answer response`) the person types that answer and presses OK.
void help_desk(const dvx::host::WindowState& w) {
    std::string challenge;
    for (std::uint32_t i = 0; i < challenge_groups; ++i)
        if (const ControlState* c = w.control(first_challenge_group + i)) challenge += dvx::host::to_utf8(c->text);
    std::string response = challenge.size() == 32 ? help_desk_response(challenge) : std::string();
    if (response.size() == 16) {
        std::printf("  [help desk] for the challenge %s the response is %s %s %s %s\n", challenge.c_str(),
                    response.substr(0, 4).c_str(), response.substr(4, 4).c_str(), response.substr(8, 4).c_str(),
                    response.substr(12, 4).c_str());
    } else {
        std::printf("  [help desk] no challenge is shown; there is no response to read out\n");
        response.assign(16, '0');
    }
    if (g_help_desk_answers == 0) return;
    --g_help_desk_answers;
    auto& script = dvx::host::ui_model().script;
    script.push_front({dvx::host::UiAction::Kind::click, dvx::platform::id_ok, {}, 0, {}});
    for (std::uint32_t i = response_edits; i-- > 0;) {
        const std::string part = response.substr(4 * i, 4);
        script.push_front({dvx::host::UiAction::Kind::type, first_response_edit + i,
                           std::u16string(part.begin(), part.end()), 0, {}});
    }
}

}  // namespace

namespace {

bool all_digits(const std::string& s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos; }

// One answer as a window action; false when the text is none of the forms.
bool parse_dialog_answer(const std::string& answer, dvx::host::UiAction* a) {
    using Kind = dvx::host::UiAction::Kind;
    const auto colon = answer.find(':');
    const std::string verb = answer.substr(0, colon);
    const std::string rest = colon == std::string::npos ? "" : answer.substr(colon + 1);
    const auto equals = rest.find('=');
    const std::string id_text = rest.substr(0, equals);
    const std::string value = equals == std::string::npos ? "" : rest.substr(equals + 1);
    *a = dvx::host::UiAction{Kind::click, 0, {}, 0, dvx::platform::KeyEvent::key_down};
    if (answer == help_desk_answer) return true;
    if (verb == "key") {
        a->kind = Kind::key;
        return colon == std::string::npos;
    }
    if (!all_digits(id_text) || id_text.size() > 9) return false;
    const auto number = static_cast<std::uint32_t>(std::strtoul(id_text.c_str(), nullptr, 10));
    a->id = number;
    if (verb == "type" && equals != std::string::npos) {
        a->kind = Kind::type;
        a->text.assign(value.begin(), value.end());  // ASCII answers
    } else if (verb == "click" && equals == std::string::npos) {
        a->kind = Kind::click;
    } else if (verb == "select" && equals != std::string::npos && all_digits(value) && value.size() < 9) {
        a->kind = Kind::select;
        a->value = std::atoi(value.c_str());
    } else if ((verb == "wait" || verb == "box") && equals == std::string::npos) {
        a->kind = verb == "wait" ? Kind::wait : Kind::answer;
        a->id = 0;
        a->value = static_cast<std::int32_t>(number);
    } else {
        return false;
    }
    return true;
}

}  // namespace

bool check_dialog_answer(const std::string& answer) {
    dvx::host::UiAction a;
    return parse_dialog_answer(answer, &a);
}

bool add_dialog_answer(const std::string& answer) {
    dvx::host::UiAction a;
    if (!parse_dialog_answer(answer, &a)) return false;
    if (answer == help_desk_answer)
        ++g_help_desk_answers;
    else
        g_answers.push_back(a);
    return true;
}

bool queue_dialog_answer(const std::string& answer) {
    dvx::host::UiAction a;
    if (!parse_dialog_answer(answer, &a)) return false;
    if (answer == help_desk_answer)
        ++g_help_desk_answers;
    else
        dvx::host::ui_model().push(a);
    return true;
}

void install_dialog_view() {
    auto& model = dvx::host::ui_model();
    model.on_shown = [](const dvx::host::WindowState& w) {
        OwnOutput own;
        if (!w.zero_size) print_dialog(w);
        if (w.tmpl && w.tmpl->id == challenge_response_dialog) help_desk(w);
    };
    model.on_message_box = [](const dvx::host::MessageBoxRecord& box) {
        OwnOutput own;
        print_message_box(box);
    };
    for (auto& a : g_answers) model.push(a);
}

int show_dialog(const std::vector<std::string>& arguments) {
    const std::string name = arguments.empty() ? "" : arguments[0];
    // As the module does when it starts: the OEM variant (Japanese) comes from the driver.
    dvx::diag::set_oem_variant_source(&dvx::driver::read_oem_version);
    install_dialog_view();
    int result = 0;
    bool known = true;
    // The product's dialogs run here, in cpsim's own copy of it.
    module_call([&] {
        if (name == "password") result = dvx::dialogs::prompt_dorvanix_password(nullptr, nullptr);
        else if (name == "authenticate") result = dvx::dialogs::authenticate_by_policy();
        else if (name == "change-password") result = dvx::dialogs::change_dorvanix_password_dialog();
        else if (name == "new-password") result = dvx::dialogs::new_password_dialog();
        else if (name == "logon-as") result = dvx::dialogs::logon_as_dialog();
        else if (name == "options") result = dvx::dialogs::options_dialog();
        else if (name == "accounts") result = dvx::dialogs::sso_accounts_dialog();
        else known = false;
        return result;
    });
    if (!known) {
        std::fprintf(stderr,
                     "cpsim: dialog password | authenticate | change-password | new-password | logon-as | options | "
                     "accounts\n");
        return 1;
    }
    for (const auto& [id, w] : dvx::host::ui_model().closed)
        if (!w.zero_size) print_dialog(w, ", as it closed");
    for (const auto& line : dvx::host::ui_model().transcript)
        if (line.rfind("close ", 0) == 0 || line.find("ignored") != std::string::npos)
            std::printf("  (%s)\n", line.c_str());
    std::printf("\nResult: %d\n", result);
    return 0;
}

}  // namespace cpsim
