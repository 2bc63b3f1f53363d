#include "dialog_view.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "diag/catalogue.h"
#include "dialogs/account_dialogs.h"
#include "driver/queries/boot_config.h"
#include "dialogs/password_dialogs.h"
#include "platform/host/ui_model.h"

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

void print_message_box(const dvx::host::MessageBoxRecord& box) {
    std::printf("\n[message box] %s: %s\n", dvx::host::to_utf8(box.caption).c_str(), dvx::host::to_utf8(box.text).c_str());
}

std::vector<dvx::host::UiAction> g_answers;

}  // namespace

bool add_dialog_answer(const std::string& answer) {
    using Kind = dvx::host::UiAction::Kind;
    const auto colon = answer.find(':');
    const std::string verb = answer.substr(0, colon);
    const std::string rest = colon == std::string::npos ? "" : answer.substr(colon + 1);
    const auto equals = rest.find('=');
    const auto id = static_cast<std::uint32_t>(std::strtoul(rest.substr(0, equals).c_str(), nullptr, 10));
    const std::string value = equals == std::string::npos ? "" : rest.substr(equals + 1);
    dvx::host::UiAction a{Kind::click, id, {}, 0, dvx::platform::KeyEvent::key_down};
    if (verb == "type" && equals != std::string::npos) {
        a.kind = Kind::type;
        a.text.assign(value.begin(), value.end());  // ASCII answers
    } else if (verb == "click" && colon != std::string::npos) {
        a.kind = Kind::click;
    } else if (verb == "select" && equals != std::string::npos) {
        a.kind = Kind::select;
        a.value = std::atoi(value.c_str());
    } else if (verb == "key") {
        a.kind = Kind::key;
    } else if (verb == "wait" && colon != std::string::npos) {
        a.kind = Kind::wait;
        a.value = std::atoi(rest.c_str());
    } else if (verb == "box" && colon != std::string::npos) {
        a.kind = Kind::answer;
        a.value = std::atoi(rest.c_str());
    } else {
        return false;
    }
    g_answers.push_back(a);
    return true;
}

void install_dialog_view() {
    auto& model = dvx::host::ui_model();
    model.on_shown = [](const dvx::host::WindowState& w) {
        if (!w.zero_size) print_dialog(w);
    };
    model.on_message_box = print_message_box;
    for (auto& a : g_answers) model.push(a);
}

int show_dialog(const std::vector<std::string>& arguments) {
    const std::string name = arguments.empty() ? "" : arguments[0];
    // As the module does when it starts: the OEM variant (Japanese) comes from the driver.
    dvx::diag::set_oem_variant_source(&dvx::driver::read_oem_version);
    install_dialog_view();
    int result = 0;
    if (name == "password") result = dvx::dialogs::prompt_dorvanix_password(nullptr, nullptr);
    else if (name == "authenticate") result = dvx::dialogs::authenticate_by_policy();
    else if (name == "change-password") result = dvx::dialogs::change_dorvanix_password_dialog();
    else if (name == "new-password") result = dvx::dialogs::new_password_dialog();
    else if (name == "logon-as") result = dvx::dialogs::logon_as_dialog();
    else if (name == "options") result = dvx::dialogs::options_dialog();
    else if (name == "accounts") result = dvx::dialogs::sso_accounts_dialog();
    else {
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
