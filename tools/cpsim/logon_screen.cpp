/*
 * Keeps the state of one logon screen around a loaded provider module. open loads the module,
 * offers the usage scenario, reads the field layout and selects the tile, and each input method
 * checks the named field before passing the person's action to the tile. Impl holds the module,
 * the tile's fields as shown and the results of the last submission, which submit copies from the
 * Attempt that submit_tile returns. Each recorded outcome goes into step as well as outcome, and
 * each action of the person clears step, so saw can tell whether an outcome happened since then,
 * including those of automatic logons that follow a result.
 */
#include "logon_screen.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "demo_machine.h"
#include "lsa/account_database.h"
#include "lsa/secret_wipe.h"
#include "module_output.h"
#include "options.h"
#include "provider_module.h"
#include "tile_fields.h"

namespace cpsim {

using namespace dvx::com;
namespace lsa = dvx::sim::lsa;

namespace {

const char* scenario_name(std::uint32_t cpus) {
    switch (cpus) {
        case 1: return "logon";
        case 2: return "unlock the workstation";
        case 3: return "change password";
        case 4: return "credential prompt";
        default: return "unknown scenario";
    }
}

std::uintmax_t file_size(const std::string& path) {
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    return f ? static_cast<std::uintmax_t>(f.tellg()) : 0;
}

// The last line the module wrote to its log since offset `from`, without time and process.
std::string last_log_line(const std::string& path, std::uintmax_t from) {
    std::ifstream f(path, std::ios::binary);
    // Seeking past the earlier content keeps lines written before the call from being taken as its
    // reason; a missing log gives an empty line.
    f.seekg(static_cast<std::streamoff>(from));
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // Trailing line ends are dropped first, so a log ending in a newline yields its last written
    // line rather than an empty one.
    std::string line = text.substr(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
    // With a "P:" marker, everything up to the first space after it and the spaces that follow is
    // cut: "t P:42  no card" becomes "no card".
    if (const auto p = line.find("P:"); p != std::string::npos) {
        const auto start = line.find_first_not_of(' ', line.find(' ', p));
        line = start == std::string::npos ? "" : line.substr(start);
    }
    return line;
}

}  // namespace

struct LogonScreen::Impl {
    ScreenOptions options;
    TileFields fields;
    // module is declared after fields because it is built with a reference to them, and members
    // are constructed in declaration order.
    ProviderModule module{fields};
    std::uint32_t cpus = 0;
    Outcome outcome = Outcome::shown;
    std::uint32_t status = 0;
    std::string account;
    std::string decline_reason;
    std::string status_line;
    std::vector<Outcome> step;  // every outcome since the person's last action

    // Each outcome, even a repeated one, is appended, so a change followed by an automatic logon
    // leaves both in step.
    void record(Outcome o) {
        outcome = o;
        step.push_back(o);
    }

    void unload() {
        module.unload();
        // The fields are cleared with the module, so no layout of the unloaded module stays on the
        // screen.
        fields.clear();
    }
    bool select_tile();
    void reselect();
    Outcome submit();
    std::string render() const { return fields.render(scenario_name(cpus), status_line); }
    void show() const {
        if (!options.quiet_tile) std::printf("%s", render().c_str());
    }
};

bool LogonScreen::Impl::select_tile() {
    DWORD count = 0, default_index = 0;
    BOOL auto_logon_default = 0, auto_logon = 0;
    {
        // The calls of this block run under one ModuleCall scope; the echo, printing and any
        // automatic submit after it run outside it.
        ModuleCall call;
        module.provider()->GetCredentialCount(&count, &default_index, &auto_logon_default);
        // A default index outside the count falls back to the first tile; a count of 0 or a tile
        // that cannot be taken is a decline.
        if (count == 0 || !module.take_tile(default_index < count ? default_index : 0)) {
            decline_reason = "the provider offered no tile";
            return false;
        }
        fields.read_values(module.tile());
        module.tile()->SetSelected(&auto_logon);
    }
    module.echo_field_changes();
    show();
    // Either the provider's auto-logon default or the tile's answer to SetSelected submits at
    // once, without waiting for the person.
    if (auto_logon || auto_logon_default) {
        std::printf("  The tile logs on by itself.\n");
        submit();
    }
    return true;
}

// The logon user interface comes back to the tile after a result: the tile, still the chosen
// one, is selected again (without being deselected first, which would end a pending change of
// password).
void LogonScreen::Impl::reselect() {
    // Without a tile, as after a decline, there is nothing to select again.
    if (!module.tile()) return;
    BOOL auto_logon = 0;
    module_call([&] { return module.tile()->SetSelected(&auto_logon); });
    module.echo_field_changes();
    show();
    if (auto_logon) {
        std::printf("  The tile logs on by itself.\n");
        submit();
    }
}

Outcome LogonScreen::Impl::submit() {
    if (!module.tile()) return outcome;
    const Attempt a = submit_tile(module, cpus, options.show_request, options.dump_request);
    status_line = a.status_line;
    // Status and account change only when Windows answered or accepted, so an attempt that never
    // reached Windows keeps the earlier ones.
    if (a.answered) status = a.status;
    if (a.accepted) account = a.account;
    record(a.outcome);
    // Reselecting may submit again when the tile asks for an automatic logon, so this call can
    // record further outcomes before returning the last.
    if (a.back_to_tile) reselect();
    return outcome;
}

LogonScreen::LogonScreen(ScreenOptions options) : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
    // The echo choice reaches the module once, before any scenario is opened.
    impl_->module.set_echo(impl_->options.echo);
}

LogonScreen::~LogonScreen() { close(); }

bool LogonScreen::is_open() const { return impl_->module.loaded(); }

void LogonScreen::close() { impl_->unload(); }

Outcome LogonScreen::open(std::uint32_t cpus) {
    Impl& s = *impl_;
    // Each open starts from an unloaded module and clears the previous step, status line and
    // decline reason, while the status and account of earlier attempts stay.
    s.unload();
    s.step.clear();
    s.status_line.clear();
    s.decline_reason.clear();
    s.cpus = cpus;
    std::printf("Windows shows the logon screen: %s.\n", scenario_name(cpus));
    std::string error;
    if (!s.module.load(s.options.module_path, &error)) {
        std::printf("  cpsim: %s\n", error.c_str());
        s.record(Outcome::failed);
        return s.outcome;
    }
    const std::string log = log_file_on_host();
    // The log size is taken before SetUsageScenario, so the decline reason comes only from lines
    // the provider wrote during that call.
    const std::uintmax_t before = file_size(log);
    const HRESULT hr = module_call(
        [&] { return s.module.provider()->SetUsageScenario(static_cast<CREDENTIAL_PROVIDER_USAGE_SCENARIO>(cpus), 0); });
    if (hr != S_OK) {
        s.decline_reason = last_log_line(log, before);
        std::printf("  The Dorvanix tile is not offered; Windows shows its own sign-in tile.\n");
        std::printf("  Why: %s (SetUsageScenario answered 0x%08X)\n",
                    s.decline_reason.empty() ? "the provider gave no reason" : s.decline_reason.c_str(),
                    static_cast<unsigned>(hr));
        // With show_layout, the layout is read from the declining provider anyway, so its fields
        // can be seen.
        if (s.options.show_layout) {
            s.fields.read_descriptors(s.module.provider());
            std::printf("  The layout it describes for this scenario (%zu fields):\n", s.fields.all().size());
            std::printf("%s", s.fields.layout().c_str());
        }
        s.record(Outcome::declined);
        return s.outcome;
    }
    // As the logon user interface: events, the field layout, then the tiles.
    s.module.advise_provider();
    s.fields.read_descriptors(s.module.provider());
    s.record(Outcome::shown);
    // Outcome::shown is recorded first and a decline in select_tile follows it, so step then holds
    // both.
    if (!s.select_tile()) {
        std::printf("  The Dorvanix tile is not offered: %s.\n", s.decline_reason.c_str());
        s.record(Outcome::declined);
    }
    return s.outcome;
}

namespace {
// The tile the person acts on and the field named, or false with *error.
Field* input_field(LogonScreen::Impl& s, const std::string& field_name, std::string* error) {
    if (!s.module.tile()) {
        *error = s.module.loaded() ? "the provider offers no tile to type into"
                                   : "no logon screen is shown (start with logon, unlock or change-password)";
        return nullptr;
    }
    return s.fields.find(field_name, error);
}
}  // namespace

bool LogonScreen::type(const std::string& field_name, const std::string& text, std::string* error) {
    Impl& s = *impl_;
    Field* f = input_field(s, field_name, error);
    if (!f) return false;
    if (f->type != CPFT_EDIT_TEXT && f->type != CPFT_PASSWORD_TEXT) {
        *error = "field '" + f->label + "' is not a text field";
        return false;
    }
    // Read-only and disabled fields refuse input before the tile is called, so the module never
    // sees such a change.
    if (f->interactive == CPFIS_READONLY || f->interactive == CPFIS_DISABLED) {
        *error = "field '" + f->label + "' does not take input";
        return false;
    }
    // step is cleared only once the input has passed its checks, so a rejected command leaves the
    // earlier outcomes visible to saw.
    s.step.clear();
    std::u16string wide = lsa::to_utf16(text);
    const HRESULT hr = module_call([&] { return s.module.tile()->SetStringValue(f->id, wide.c_str()); });
    if (hr != S_OK) {
        s.module.echo_field_changes();
        // The tile did not take the text (a password too long for it, say): the field keeps
        // what it had, on the tile and on the screen.
        lsa::wipe(wide);
        char answer[16];
        std::snprintf(answer, sizeof answer, "0x%08X", static_cast<unsigned>(hr));
        *error = "the tile refused the text typed into '" + f->label + "' (SetStringValue answered " + answer +
                 "); the field keeps what it had";
        return false;
    }
    // The screen's copy of the field changes only after the tile took the text; the wide copy of
    // the typed text is wiped on both paths.
    TileFields::set_text(*f, wide.c_str());
    lsa::wipe(wide);
    s.fields.focus(*f);
    s.module.echo_field_changes();
    return true;
}

bool LogonScreen::is_secret(const std::string& field_name) const {
    std::string ignored;
    // An unknown field name gives false and its error text is dropped.
    const Field* f = impl_->fields.find(field_name, &ignored);
    return f && f->is_secret();
}

bool LogonScreen::choose(const std::string& field_name, const std::string& item, std::string* error) {
    Impl& s = *impl_;
    Field* f = input_field(s, field_name, error);
    if (!f) return false;
    if (f->type != CPFT_COMBOBOX) {
        *error = "field '" + f->label + "' is not a list to choose from";
        return false;
    }
    DWORD index = 0;
    if (!f->find_item(item, &index)) {
        *error = quoted(item) + " is not an item of '" + f->label + "'";
        return false;
    }
    s.step.clear();
    // The screen's selection is set before the call and the tile's HRESULT is not checked, so the
    // screen shows the item whatever the module answers.
    f->selected = index;
    module_call([&] { return s.module.tile()->SetComboBoxSelectedValue(f->id, index); });
    s.module.echo_field_changes();
    return true;
}

bool LogonScreen::click(const std::string& field_name, std::string* error) {
    Impl& s = *impl_;
    Field* f = input_field(s, field_name, error);
    if (!f) return false;
    if (f->type != CPFT_COMMAND_LINK) {
        *error = "field '" + f->label + "' is not a link";
        return false;
    }
    s.step.clear();
    module_call([&] { return s.module.tile()->CommandLinkClicked(f->id); });
    s.module.echo_field_changes();
    return true;
}

bool LogonScreen::check(const std::string& field_name, bool on, std::string* error) {
    Impl& s = *impl_;
    Field* f = input_field(s, field_name, error);
    if (!f) return false;
    if (f->type != CPFT_CHECKBOX) {
        *error = "field '" + f->label + "' is not a checkbox";
        return false;
    }
    s.step.clear();
    // As with choose, the screen's checkbox state is set whatever SetCheckboxValue answers.
    f->checked = on;
    module_call([&] { return s.module.tile()->SetCheckboxValue(f->id, on ? 1 : 0); });
    s.module.echo_field_changes();
    return true;
}

Outcome LogonScreen::submit() {
    Impl& s = *impl_;
    // step is cleared even when there is no tile, so saw then reports only the current outcome.
    s.step.clear();
    if (!s.module.tile()) {
        std::printf("  There is no tile to submit.\n");
        return s.outcome;
    }
    return s.submit();
}

Outcome LogonScreen::outcome() const { return impl_->outcome; }
bool LogonScreen::saw(Outcome o) const {
    for (Outcome x : impl_->step)
        if (x == o) return true;
    // The fallback to the current outcome keeps saw true for the last result after an action has
    // cleared step.
    return impl_->outcome == o;
}
std::uint32_t LogonScreen::last_status() const { return impl_->status; }
const std::string& LogonScreen::last_account() const { return impl_->account; }
std::string LogonScreen::render() const { return impl_->render(); }
const std::string& LogonScreen::decline_reason() const { return impl_->decline_reason; }

}  // namespace cpsim
