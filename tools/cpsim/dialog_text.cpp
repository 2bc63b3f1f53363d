/*
 * Turns dialog and message-box pictures into text on stdout, parses the script's dialog answers,
 * plays the help desk for the remote-reset challenge, and stops a run whose module keeps reopening
 * the same unanswered dialog. print_dialog groups the visible controls into rows by y, orders each
 * row by x, and renders each control through render_control. parse_dialog_answer keeps the text
 * that may be a password in TypedCopy holders, which are wiped on every return. The unanswered
 * count is shared atomic state: dialog_left_unanswered advances it, and new_step_for_dialogs
 * clears it at each step.
 */
#include "dialog_text.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "lsa/secret_wipe.h"
#include "module_output.h"
#include "options.h"
#include "token_reader.h"

namespace cpsim {

namespace {

// Keeps a control on its row: line breaks in label or field text become spaces.
std::string one_line(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    std::replace(text.begin(), text.end(), '\r', ' ');
    return text;
}

// Characters of a UTF-8 text (a password field shows one star each).
std::size_t characters(const std::string& text) {
    // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx). For example, "é" is two
    // bytes but gives one star.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string render_control(const ControlPicture& c) {
    switch (c.kind) {
        // An empty bitmap name stands for the module's own banner.
        case ControlKind::bitmap: return c.bitmap.empty() ? "[banner]" : "[logo " + c.bitmap + "]";
        case ControlKind::label: return one_line(c.text);
        case ControlKind::edit: {
            std::string field = c.password ? std::string(characters(c.text), '*') : one_line(c.text);
            // Pads the field to at least 12 characters, so an empty field still shows as a box;
            // longer text is not cut.
            field.resize(std::max<std::size_t>(field.size(), 12), ' ');
            return "[" + field + "]" + (c.enabled ? "" : "(read-only)");
        }
        case ControlKind::button: return "< " + one_line(c.text) + " >" + (c.enabled ? "" : "(disabled)");
        case ControlKind::combo_box: {
            // A selection that is negative or past the end shows an empty box.
            const bool chosen = c.selection >= 0 && static_cast<std::size_t>(c.selection) < c.items.size();
            return "[" + (chosen ? c.items[static_cast<std::size_t>(c.selection)] : "") + " v]";
        }
        case ControlKind::list_box: {
            std::string out = "list:";
            for (std::size_t i = 0; i < c.items.size(); ++i)
                out += std::string(" [") + (i < c.item_selected.size() && c.item_selected[i] ? "x" : " ") + "] " +
                       c.items[i];
            return out;
        }
        case ControlKind::progress_bar: {
            // The span is at least 1, so a range whose high equals its low does not divide by
            // zero.
            const std::uint32_t span = std::max(1u, c.range_high - c.range_low);
            // Clamps the position into the range before scaling to 20 cells. For example, low 0,
            // high 100 and position 37 give done 37 and filled 7: seven '#', thirteen '.', then
            // "37/100".
            const std::uint32_t done = std::min(std::max(c.position, c.range_low), c.range_high) - c.range_low;
            const std::size_t filled = done * 20u / span;
            std::string bar = "[";
            bar.append(filled, '#').append(20 - filled, '.');
            return bar + "] " + std::to_string(c.position) + "/" + std::to_string(c.range_high);
        }
    }
    // An empty part is skipped by print_dialog and adds no separator.
    return {};
}

// The empty string does not count as digits, so an answer with no id is rejected.
bool all_digits(const std::string& s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos; }

}  // namespace

void print_dialog(const DialogPicture& d, const char* when) {
    std::printf("\n+-- %s (dialog %u%s)\n", d.caption.c_str(), d.template_id, when);
    std::vector<const ControlPicture*> shown;
    for (const auto& c : d.controls)
        if (c.visible) shown.push_back(&c);
    // The stable sort keeps template order among controls with equal y.
    std::stable_sort(shown.begin(), shown.end(), [](auto* a, auto* b) { return a->y < b->y; });
    // Controls within a few dialog units of a row's top share its line, left to right.
    std::vector<std::vector<const ControlPicture*>> rows;
    // Starting far above any real y makes the first control open a row. A control joins a row when
    // it is within 6 units of the row's first control, not of the previous control. For example,
    // with a row top of 10, y 14 joins and y 17 opens a new row.
    int row = -100;
    for (const ControlPicture* c : shown) {
        if (c->y - row > 6) {
            rows.emplace_back();
            row = c->y;
        }
        rows.back().push_back(c);
    }
    for (auto& r : rows) {
        std::stable_sort(r.begin(), r.end(), [](auto* a, auto* b) { return a->x < b->x; });
        std::string line;
        for (const ControlPicture* c : r) {
            const std::string part = render_control(*c);
            // Parts that render empty, such as a blank label, add no gap.
            if (!part.empty()) line += (line.empty() ? "" : "   ") + part;
        }
        if (!line.empty()) std::printf("|  %s\n", line.c_str());
    }
    std::printf("+--\n");
}

void print_message_box(const std::string& caption, const std::string& text, std::uint32_t style) {
    const char* buttons = "< OK (1) >";
    // The low four bits choose the button set. The numbers in parentheses are the button values a
    // `box:N` answer gives, and styles 0 and 6 to 15 show OK alone.
    switch (style & 0xFu) {
        case 1: buttons = "< OK (1) >  < Cancel (2) >"; break;
        case 2: buttons = "< Abort (3) >  < Retry (4) >  < Ignore (5) >"; break;
        case 3: buttons = "< Yes (6) >  < No (7) >  < Cancel (2) >"; break;
        case 4: buttons = "< Yes (6) >  < No (7) >"; break;
        case 5: buttons = "< Retry (4) >  < Cancel (2) >"; break;
        default: break;
    }
    std::printf("\n[message box] %s: %s\n  %s\n", caption.c_str(), text.c_str(), buttons);
}

namespace {

// A copy of a typed answer's text, which may be a password: zero-filled when it goes.
struct TypedCopy {
    std::string text;
    TypedCopy() = default;
    // Copying is deleted so the text lives in one place and is wiped exactly once.
    TypedCopy(const TypedCopy&) = delete;
    TypedCopy& operator=(const TypedCopy&) = delete;
    ~TypedCopy() { dvx::sim::lsa::wipe(text); }
};

}  // namespace

// Forms: "response", "key", "type:ID=TEXT", "click:ID", "select:ID=INDEX", "wait:MS" and
// "box:BUTTON". The verb comes before the first colon, the id before the first '=', and the value
// after it.
bool parse_dialog_answer(const std::string& answer, DialogAnswer* a) {
    using Kind = DialogAnswer::Kind;
    *a = DialogAnswer{};
    if (answer == "response") {
        a->kind = Kind::help_desk;
        return true;
    }
    const auto colon = answer.find(':');
    const std::string verb = answer.substr(0, colon);
    // The rest and the value may hold a typed password, so they are kept in wiping holders instead
    // of plain strings.
    TypedCopy rest_copy, value_copy;
    if (colon != std::string::npos) rest_copy.text = answer.substr(colon + 1);
    const std::string& rest = rest_copy.text;
    const auto equals = rest.find('=');
    const std::string id_text = rest.substr(0, equals);
    if (equals != std::string::npos) value_copy.text = rest.substr(equals + 1);
    const std::string& value = value_copy.text;
    if (verb == "key") {
        a->kind = Kind::key;
        // Only the bare word "key" is accepted; "key:..." is rejected.
        return colon == std::string::npos;
    }
    // At most nine digits, so the number fits in 32 bits (999999999 is below 2^32).
    if (!all_digits(id_text) || id_text.size() > 9) return false;
    const auto number = static_cast<std::uint32_t>(std::strtoul(id_text.c_str(), nullptr, 10));
    a->id = number;
    // An empty value is allowed: "type:1035=" types nothing.
    if (verb == "type" && equals != std::string::npos) {
        a->kind = Kind::type;
        a->text = value;
    } else if (verb == "click" && equals == std::string::npos) {
        a->kind = Kind::click;
    } else if (verb == "select" && equals != std::string::npos && all_digits(value) && value.size() < 9) {
        a->kind = Kind::select;
        a->value = std::atoi(value.c_str());
    } else if ((verb == "wait" || verb == "box") && equals == std::string::npos) {
        a->kind = verb == "wait" ? Kind::wait : Kind::box;
        a->id = 0;
        a->value = static_cast<std::int32_t>(number);
    } else {
        return false;
    }
    return true;
}

void help_desk(const std::string& challenge, std::vector<DialogAnswer>* typed) {
    // Only a challenge of the full 32 characters from the eight groups is answered; the response
    // is expected to be 16 characters, read out as four groups of four.
    std::string response = challenge.size() == 32 ? help_desk_response(challenge) : std::string();
    if (response.size() == 16) {
        std::printf("  [help desk] for the challenge %s the response is %s %s %s %s\n", challenge.c_str(),
                    response.substr(0, 4).c_str(), response.substr(4, 4).c_str(), response.substr(8, 4).c_str(),
                    response.substr(12, 4).c_str());
    } else {
        std::printf("  [help desk] no challenge is shown; there is no response to read out\n");
        // Zeros keep the four typed groups well-formed when there is nothing to answer.
        response.assign(16, '0');
    }
    typed->clear();
    // Fills response edits 1035 to 1038 with four characters each, then clicks control 1 (OK).
    for (std::uint32_t i = 0; i < response_edits; ++i)
        typed->push_back({DialogAnswer::Kind::type, first_response_edit + i, response.substr(4 * i, 4), 0});
    typed->push_back({DialogAnswer::Kind::click, 1, {}, 0});
}

namespace {

constexpr int unanswered_in_a_row = 10;
// The dialog view's thread tells them, the script's starts each step (cpsim.exe: two threads).
std::atomic<std::uint32_t> g_unanswered_template{0};
std::atomic<int> g_unanswered_count{0};

}  // namespace

void dialog_left_unanswered(std::uint32_t template_id) {
    // A different template restarts the count. For example, dialog 116 nine times, then dialog
    // 200, leaves 200's count at 1.
    if (g_unanswered_template.exchange(template_id) != template_id) g_unanswered_count = 0;
    if (++g_unanswered_count < unanswered_in_a_row) return;
    OwnOutput own;
    // Flushes stdout first so the module output already printed comes before this message.
    std::fflush(stdout);
    std::fprintf(stderr,
                 "cpsim: the module opened dialog %u %d times in a row in this step with no answer left for it: it "
                 "waits for a person (an `answer` or a `card` step before this one ends such a wait); the run "
                 "stops here\n",
                 static_cast<unsigned>(template_id), unanswered_in_a_row);
    std::fflush(stderr);
    // _Exit ends the process at once, without atexit handlers or destructors.
    std::_Exit(exit_not_as_expected);
}

void new_step_for_dialogs() {
    // Both are cleared, so the next dialog left unanswered starts counting from 1.
    g_unanswered_template = 0;
    g_unanswered_count = 0;
}

}  // namespace cpsim
