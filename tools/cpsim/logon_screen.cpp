#include "logon_screen.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <span>
#include <vector>

#include "demo_machine.h"
#include "lsa/account_database.h"
#include "lsa/lsa_sim.h"
#include "lsa/secret_wipe.h"
#include "module_loader.h"
#include "module_output.h"
#include "options.h"
#include "platform/com_memory.h"
#include "platform/host/machine.h"
#include "module/com_interfaces.h"

namespace cpsim {

using namespace dvx::com;
namespace lsa = dvx::sim::lsa;

namespace {

// Takes a CoTaskMem string from the module; a secret is wiped before it is freed.
std::string take_string(PWSTR text, bool secret = false) {
    if (!text) return {};
    std::u16string wide(text);
    std::string out = lsa::to_utf8(wide);
    if (secret) {
        lsa::wipe(wide);
        for (char16_t* p = text; *p; ++p) *p = 0;
    }
    dvx::platform::task_mem_free(text);
    return out;
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

const char* scenario_name(std::uint32_t cpus) {
    switch (cpus) {
        case 1: return "logon";
        case 2: return "unlock the workstation";
        case 3: return "change password";
        case 4: return "credential prompt";
        default: return "unknown scenario";
    }
}

// What Windows' logon screen says for a refusal when the provider gives no text of its own.
const char* windows_message(std::uint32_t status, std::uint32_t substatus) {
    switch (status) {
        case lsa::status_logon_failure: return "The user name or password is incorrect.";
        case lsa::status_account_restriction:
            if (substatus == lsa::status_account_disabled) return "Your account has been disabled.";
            if (substatus == lsa::status_password_expired) return "Your password has expired and must be changed.";
            return "Your account has restrictions that prevent you from signing in.";
        case lsa::status_password_must_change: return "You must change your password before signing in.";
        case lsa::status_wrong_password: return "The password you typed is incorrect.";
        case lsa::status_no_such_user: return "The user name could not be found.";
        case lsa::status_password_restriction: return "The new password does not meet the password policy.";
        case lsa::status_account_disabled: return "Your account has been disabled.";
        default: return "Windows could not use the credential.";
    }
}

const char* field_type_name(CREDENTIAL_PROVIDER_FIELD_TYPE t) {
    static const char* const names[] = {"invalid",  "large text", "small text", "command link", "edit",
                                        "password", "tile image", "checkbox",   "combobox",     "submit"};
    return t >= 0 && t <= 9 ? names[t] : "?";
}

const char* icon_name(CREDENTIAL_PROVIDER_STATUS_ICON icon) {
    switch (icon) {
        case CPSI_ERROR: return "(x) ";
        case CPSI_WARNING: return "(!) ";
        case CPSI_SUCCESS: return "(ok) ";
        default: return "";
    }
}

// What GetSerialization answers when it cannot make a request of what was typed (a password
// too long for the request's counted strings): a refusal of the input, not a broken module.
bool refuses_input(HRESULT hr) {
    constexpr auto arithmetic_overflow = static_cast<HRESULT>(0x80070216u);  // from ERROR_ARITHMETIC_OVERFLOW
    return hr == E_INVALIDARG || hr == arithmetic_overflow;
}

struct Field {
    DWORD id = 0;
    CREDENTIAL_PROVIDER_FIELD_TYPE type = CPFT_INVALID;
    std::string label;
    CREDENTIAL_PROVIDER_FIELD_STATE state = CPFS_HIDDEN;
    CREDENTIAL_PROVIDER_FIELD_INTERACTIVE_STATE interactive = CPFIS_NONE;
    std::string text;  // for a password field only its length counts: it is shown masked
    std::size_t secret_length = 0;
    bool checked = false;
    std::vector<std::string> items;
    DWORD selected = 0;
    bool has_submit = false;
    DWORD submit_beside = 0;

    bool visible() const { return state == CPFS_DISPLAY_IN_SELECTED_TILE || state == CPFS_DISPLAY_IN_BOTH; }
    bool is_secret() const { return type == CPFT_PASSWORD_TEXT; }
};

// Stands in for the provider events Windows passes to Advise; the product never calls it.
struct ProviderEvents final : IUnknown {
    HRESULT DVX_STDCALL QueryInterface(const IID&, void** ppv) override {
        if (ppv) *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG DVX_STDCALL AddRef() override { return 2; }
    ULONG DVX_STDCALL Release() override { return 1; }
    virtual HRESULT DVX_STDCALL CredentialsChanged(UINT_PTR) { return S_OK; }
};

}  // namespace

struct LogonScreen::Impl {
    // The logon user interface's side of the tile: field changes the tile announces.
    struct Events final : ICredentialProviderCredentialEvents {
        Impl* screen = nullptr;
        HRESULT DVX_STDCALL QueryInterface(const IID& riid, void** ppv) override {
            if (!ppv) return E_POINTER;
            if (riid == IID_IUnknown || riid == IID_ICredentialProviderCredentialEvents) {
                *ppv = this;
                return S_OK;
            }
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        ULONG DVX_STDCALL AddRef() override { return 2; }
        ULONG DVX_STDCALL Release() override { return 1; }
        HRESULT DVX_STDCALL SetFieldState(ICredentialProviderCredential*, DWORD f,
                                          CREDENTIAL_PROVIDER_FIELD_STATE s) override {
            if (Field* x = screen->field(f)) x->state = s;
            return x_ok(f);
        }
        HRESULT DVX_STDCALL SetFieldInteractiveState(ICredentialProviderCredential*, DWORD f,
                                                     CREDENTIAL_PROVIDER_FIELD_INTERACTIVE_STATE s) override {
            if (Field* x = screen->field(f)) x->interactive = s;
            return x_ok(f);
        }
        HRESULT DVX_STDCALL SetFieldString(ICredentialProviderCredential*, DWORD f, PCWSTR text) override {
            if (Field* x = screen->field(f)) screen->set_text(*x, text);
            return x_ok(f);
        }
        HRESULT DVX_STDCALL SetFieldCheckbox(ICredentialProviderCredential*, DWORD f, BOOL checked,
                                             PCWSTR label) override {
            if (Field* x = screen->field(f)) {
                x->checked = checked != 0;
                if (label) x->label = lsa::to_utf8(label);
            }
            return x_ok(f);
        }
        HRESULT DVX_STDCALL SetFieldBitmap(ICredentialProviderCredential*, DWORD f, HBITMAP) override { return x_ok(f); }
        HRESULT DVX_STDCALL SetFieldComboBoxSelectedItem(ICredentialProviderCredential*, DWORD f, DWORD item) override {
            if (Field* x = screen->field(f)) x->selected = item;
            return x_ok(f);
        }
        HRESULT DVX_STDCALL DeleteFieldComboBoxItem(ICredentialProviderCredential*, DWORD f, DWORD item) override {
            Field* x = screen->field(f);
            if (!x || item >= x->items.size()) return E_INVALIDARG;
            x->items.erase(x->items.begin() + static_cast<std::ptrdiff_t>(item));
            return S_OK;
        }
        HRESULT DVX_STDCALL AppendFieldComboBoxItem(ICredentialProviderCredential*, DWORD f, PCWSTR item) override {
            if (Field* x = screen->field(f)) x->items.push_back(item ? lsa::to_utf8(item) : std::string());
            return x_ok(f);
        }
        HRESULT DVX_STDCALL SetFieldSubmitButton(ICredentialProviderCredential*, DWORD f, DWORD beside) override {
            if (Field* x = screen->field(f)) {
                x->has_submit = true;
                x->submit_beside = beside;
            }
            return x_ok(f);
        }
        HRESULT DVX_STDCALL OnCreatingWindow(HWND* window) override {
            if (!window) return E_POINTER;
            *window = nullptr;
            return S_OK;
        }
        HRESULT x_ok(DWORD f) const { return screen->field(f) ? S_OK : E_INVALIDARG; }
    };

    ScreenOptions options;
    LoadedModule module;
    ICredentialProvider* provider = nullptr;
    ICredentialProviderCredential* tile = nullptr;
    bool provider_advised = false, tile_advised = false;
    Events events;
    ProviderEvents provider_events;
    std::vector<Field> fields;
    std::uint32_t cpus = 0;
    Outcome outcome = Outcome::shown;
    std::uint32_t status = 0;
    std::string account;
    std::string decline_reason;
    std::string status_line;
    std::vector<Outcome> step;  // every outcome since the person's last action

    void record(Outcome o) {
        outcome = o;
        step.push_back(o);
    }

    Field* field(DWORD id) {
        for (auto& f : fields)
            if (f.id == id) return &f;
        return nullptr;
    }

    void set_text(Field& f, PCWSTR text) {
        std::u16string wide = text ? std::u16string(text) : std::u16string();
        if (f.is_secret()) {
            f.secret_length = wide.size();
            lsa::wipe(wide);
        } else {
            f.text = lsa::to_utf8(wide);
        }
    }

    bool load(std::string* error);
    void unload();
    bool select_tile();
    void read_descriptors();
    void read_values();
    void reselect();
    Outcome submit();
    Outcome hand_to_lsa(CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION& s);
    Field* find(const std::string& field_name, std::string* error);
    std::string render() const;
    void show() const {
        if (!options.quiet_tile) std::printf("%s", render().c_str());
    }
};

namespace {

std::uintmax_t file_size(const std::string& path) {
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    return f ? static_cast<std::uintmax_t>(f.tellg()) : 0;
}

// The last line the module wrote to its log since offset `from`, without time and process.
std::string last_log_line(const std::string& path, std::uintmax_t from) {
    std::ifstream f(path, std::ios::binary);
    f.seekg(static_cast<std::streamoff>(from));
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    std::string line = text.substr(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
    if (const auto p = line.find("P:"); p != std::string::npos) {
        const auto start = line.find_first_not_of(' ', line.find(' ', p));
        line = start == std::string::npos ? "" : line.substr(start);
    }
    return line;
}

}  // namespace

bool LogonScreen::Impl::load(std::string* error) {
    HRESULT hr = S_OK;
    {
        ModuleCall call;
        if (!load_module(options.module_path, &module, error)) return false;
        IClassFactory* factory = nullptr;
        hr = module.get_class_object(&CLSID_DorvanixProvider, &IID_IClassFactory, reinterpret_cast<void**>(&factory));
        if (hr == S_OK && factory) {
            hr = factory->CreateInstance(nullptr, IID_ICredentialProvider, reinterpret_cast<void**>(&provider));
            factory->Release();
        }
    }
    if (hr != S_OK || !provider) {
        char text[64];
        std::snprintf(text, sizeof text, "the module gave no provider (0x%08X)", static_cast<unsigned>(hr));
        *error = text;
        provider = nullptr;
        unload();
        return false;
    }
    return true;
}

void LogonScreen::Impl::unload() {
    bool in_use = false;
    {
        ModuleCall call;
        if (tile) {
            if (tile_advised) tile->UnAdvise();
            tile->Release();
            tile = nullptr;
        }
        if (provider) {
            if (provider_advised) provider->UnAdvise();
            provider->Release();
            provider = nullptr;
        }
        in_use = module.library && module.can_unload_now() != S_OK;
    }
    tile_advised = provider_advised = false;
    fields.clear();
    if (!module.library) return;
    if (in_use) std::printf("  Warning: the module is still in use and would stay loaded.\n");
    ModuleCall call;
    unload_module(&module);
}

void LogonScreen::Impl::read_descriptors() {
    ModuleCall call;
    fields.clear();
    DWORD count = 0;
    provider->GetFieldDescriptorCount(&count);
    for (DWORD i = 0; i < count; ++i) {
        CREDENTIAL_PROVIDER_FIELD_DESCRIPTOR* d = nullptr;
        if (provider->GetFieldDescriptorAt(i, &d) != S_OK || !d) continue;
        Field f;
        f.id = d->dwFieldID;
        f.type = d->cpft;
        f.label = take_string(d->pszLabel);
        dvx::platform::task_mem_free(d);
        fields.push_back(std::move(f));
    }
}

void LogonScreen::Impl::read_values() {
    ModuleCall call;
    for (auto& f : fields) {
        tile->GetFieldState(f.id, &f.state, &f.interactive);
        PWSTR text = nullptr;
        switch (f.type) {
            case CPFT_LARGE_TEXT:
            case CPFT_SMALL_TEXT:
            case CPFT_COMMAND_LINK:
            case CPFT_EDIT_TEXT:
            case CPFT_PASSWORD_TEXT:
                if (tile->GetStringValue(f.id, &text) == S_OK && text) {
                    set_text(f, text);
                    take_string(text, f.is_secret());
                }
                break;
            case CPFT_CHECKBOX: {
                BOOL checked = 0;
                if (tile->GetCheckboxValue(f.id, &checked, &text) == S_OK) {
                    f.checked = checked != 0;
                    if (text) f.label = take_string(text);
                }
                break;
            }
            case CPFT_COMBOBOX: {
                DWORD n = 0, selected = 0;
                if (tile->GetComboBoxValueCount(f.id, &n, &selected) == S_OK) {
                    f.selected = selected;
                    for (DWORD k = 0; k < n; ++k) {
                        PWSTR item = nullptr;
                        f.items.push_back(tile->GetComboBoxValueAt(f.id, k, &item) == S_OK ? take_string(item) : "");
                    }
                }
                break;
            }
            case CPFT_SUBMIT_BUTTON: {
                DWORD beside = 0;
                if (tile->GetSubmitButtonValue(f.id, &beside) == S_OK) {
                    f.has_submit = true;
                    f.submit_beside = beside;
                }
                break;
            }
            default: break;
        }
    }
}

bool LogonScreen::Impl::select_tile() {
    DWORD count = 0, default_index = 0;
    BOOL auto_logon_default = 0, auto_logon = 0;
    {
        ModuleCall call;
        provider->GetCredentialCount(&count, &default_index, &auto_logon_default);
        if (count == 0 || provider->GetCredentialAt(default_index < count ? default_index : 0, &tile) != S_OK ||
            !tile) {
            tile = nullptr;
            decline_reason = "the provider offered no tile";
            return false;
        }
        events.screen = this;
        tile_advised = tile->Advise(&events) == S_OK;
        read_values();
        tile->SetSelected(&auto_logon);
    }
    show();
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
    if (!tile) return;
    BOOL auto_logon = 0;
    module_call([&] { return tile->SetSelected(&auto_logon); });
    show();
    if (auto_logon) {
        std::printf("  The tile logs on by itself.\n");
        submit();
    }
}

Outcome LogonScreen::Impl::submit() {
    if (!tile) return outcome;
    CREDENTIAL_PROVIDER_GET_SERIALIZATION_RESPONSE response = CPGSR_NO_CREDENTIAL_NOT_FINISHED;
    CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION s{};
    PWSTR text = nullptr;
    CREDENTIAL_PROVIDER_STATUS_ICON icon = CPSI_NONE;
    const HRESULT hr = module_call([&] { return tile->GetSerialization(&response, &s, &text, &icon); });
    status_line = text ? std::string(icon_name(icon)) + take_string(text) : "";
    if (refuses_input(hr)) {
        std::printf("  The tile refused to make a credential of what was typed (GetSerialization answered 0x%08X):\n"
                    "  the user has to act again.\n",
                    static_cast<unsigned>(hr));
        record(Outcome::not_finished);
    } else if (hr != S_OK) {
        std::printf("  The tile could not give a credential (0x%08X).\n", static_cast<unsigned>(hr));
        record(Outcome::failed);
    } else if (response == CPGSR_RETURN_CREDENTIAL_FINISHED && s.rgbSerialization) {
        hand_to_lsa(s);
    } else {
        if (!status_line.empty()) std::printf("  The tile says: %s\n", status_line.c_str());
        std::printf("  The tile gave no credential: the user has to act again.\n");
        record(Outcome::not_finished);
    }
    if (s.rgbSerialization) {
        for (ULONG i = 0; i < s.cbSerialization; ++i) s.rgbSerialization[i] = 0;
        dvx::platform::task_mem_free(s.rgbSerialization);
    }
    return outcome;
}

Outcome LogonScreen::Impl::hand_to_lsa(CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION& s) {
    if (!(s.clsidCredentialProvider == CLSID_DorvanixProvider))
        std::printf("  Note: the serialization names another provider's class id.\n");
    lsa::AccountDatabase db(dvx::host::machine().folder() + "/accounts.txt", dvx::host::machine().config().computer_name);
    std::string error;
    if (!db.load(&error)) {
        std::printf("  cpsim: %s\n", error.c_str());
        record(Outcome::failed);
        return outcome;
    }
    const std::span<const std::uint8_t> bytes(s.rgbSerialization, s.cbSerialization);
    lsa::Request request;
    const bool decoded = lsa::decode_request(bytes, &request) == lsa::DecodeStatus::ok;
    lsa::RequestSummary summary;
    const lsa::Answer answer = lsa::submit(db, s.ulAuthenticationPackage, bytes, &summary);
    if (options.show_request) std::printf("  Request to Windows: %s\n", summary.text.c_str());
    if (answer.status == lsa::status_success && decoded && request.kind == lsa::RequestKind::change_password &&
        !db.save(&error)) {
        std::printf("  cpsim: %s\n", error.c_str());
        record(Outcome::failed);
        return outcome;
    }
    std::printf("  Windows answers %s (0x%08X, sub-status 0x%08X).\n", lsa::status_name(answer.status),
                static_cast<unsigned>(answer.status), static_cast<unsigned>(answer.substatus));
    PWSTR text = nullptr;
    CREDENTIAL_PROVIDER_STATUS_ICON icon = CPSI_NONE;
    module_call([&] {
        return tile->ReportResult(static_cast<NTSTATUS>(answer.status), static_cast<NTSTATUS>(answer.substatus), &text,
                                  &icon);
    });
    status_line = text ? std::string(icon_name(icon)) + take_string(text) : "";
    status = answer.status;
    if (answer.status != lsa::status_success) {
        if (status_line.empty()) std::printf("  Windows says: %s\n", windows_message(answer.status, answer.substatus));
        else std::printf("  The tile says: %s\n", status_line.c_str());
        record(Outcome::refused);
        reselect();
        return outcome;
    }
    const std::string user = lsa::to_utf8(request.user), domain = lsa::to_utf8(request.domain);
    account = domain.empty() ? user : domain + "\\" + user;
    if (request.kind == lsa::RequestKind::change_password) {
        std::printf("  Windows changed the password of %s.\n", account.c_str());
        record(Outcome::changed);
        // At the logon screen Windows goes on to log the user on: back to the tile.
        if (cpus == 1) reselect();
        return outcome;
    }
    std::printf(request.kind == lsa::RequestKind::unlock_logon ? "  Windows unlocked the session of %s.\n"
                                                               : "  Windows logged %s on.\n",
                account.c_str());
    record(request.kind == lsa::RequestKind::unlock_logon ? Outcome::unlocked : Outcome::logged_on);
    return outcome;
}


Field* find_field(std::vector<Field>& fields, const std::string& field_name, std::string* error) {
    std::uint64_t id = 0;
    if (parse_number(field_name, 0xFFFF, &id)) {
        for (auto& f : fields)
            if (f.id == id) {
                if (f.visible()) return &f;
                *error = "field " + field_name + " is not shown on the tile";
                return nullptr;
            }
        *error = "the tile has no field " + field_name;
        return nullptr;
    }
    std::vector<Field*> exact, prefix;
    const std::string wanted = lower(field_name);
    for (auto& f : fields) {
        if (!f.visible()) continue;
        const std::string name = lower(f.type == CPFT_COMMAND_LINK || f.type == CPFT_SMALL_TEXT ? f.text : f.label);
        const std::string label = lower(f.label);
        if (label == wanted || name == wanted) exact.push_back(&f);
        else if (label.rfind(wanted, 0) == 0 || name.rfind(wanted, 0) == 0) prefix.push_back(&f);
    }
    const auto& found = exact.empty() ? prefix : exact;
    if (found.size() == 1) return found.front();
    std::string shown;
    for (auto& f : fields)
        if (f.visible() && f.type != CPFT_TILE_IMAGE && f.type != CPFT_SUBMIT_BUTTON) shown += (shown.empty() ? "" : ", ") + std::to_string(f.id) + " '" + f.label + "'";
    *error = (found.empty() ? "no field " : "more than one field matches ") + quoted(field_name) + " (shown: " + shown + ")";
    return nullptr;
}

std::string LogonScreen::Impl::render() const {
    std::string out = std::string("  +-- Dorvanix tile (") + scenario_name(cpus) + ")\n";
    for (const auto& f : fields) {
        if (!f.visible()) continue;
        std::string line;
        switch (f.type) {
            case CPFT_TILE_IMAGE: line = "[tile picture]"; break;
            case CPFT_LARGE_TEXT: line = f.text.empty() ? f.label : f.text; break;
            case CPFT_SMALL_TEXT: line = f.text; break;
            case CPFT_COMMAND_LINK: line = "> " + (f.text.empty() ? f.label : f.text) + "  (link)"; break;
            case CPFT_EDIT_TEXT: line = f.label + ": [" + f.text + "]"; break;
            case CPFT_PASSWORD_TEXT: line = f.label + ": [" + std::string(f.secret_length, '*') + "]"; break;
            case CPFT_CHECKBOX: line = std::string("[") + (f.checked ? "x" : " ") + "] " + f.label; break;
            case CPFT_COMBOBOX: {
                line = f.label + ": [" + (f.selected < f.items.size() ? f.items[f.selected] : "") + " v]";
                for (std::size_t k = 0; k < f.items.size(); ++k)
                    line += (k ? ", " : "  items: ") + std::to_string(k) + " " + f.items[k];
                break;
            }
            case CPFT_SUBMIT_BUTTON: continue;  // drawn beside its field
            default: line = f.label; break;
        }
        for (const auto& s : fields)
            if (s.type == CPFT_SUBMIT_BUTTON && s.visible() && s.has_submit && s.submit_beside == f.id) line += " [->]";
        if (f.interactive == CPFIS_FOCUSED) line += "   <- focus";
        if (f.interactive == CPFIS_READONLY) line += "   (read-only)";
        if (f.interactive == CPFIS_DISABLED) line += "   (disabled)";
        char id[16];
        std::snprintf(id, sizeof id, "%2u", static_cast<unsigned>(f.id));
        out += "  | " + std::string(id) + "  " + line + "\n";
    }
    if (!status_line.empty()) out += "  | status: " + status_line + "\n";
    out += "  +--\n";
    return out;
}

LogonScreen::LogonScreen(ScreenOptions options) : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
}

LogonScreen::~LogonScreen() { close(); }

bool LogonScreen::is_open() const { return impl_->module.library != nullptr; }

void LogonScreen::close() { impl_->unload(); }

Outcome LogonScreen::open(std::uint32_t cpus) {
    Impl& s = *impl_;
    s.unload();
    s.step.clear();
    s.status_line.clear();
    s.decline_reason.clear();
    s.cpus = cpus;
    std::printf("Windows shows the logon screen: %s.\n", scenario_name(cpus));
    std::string error;
    if (!s.load(&error)) {
        std::printf("  cpsim: %s\n", error.c_str());
        s.record(Outcome::failed);
        return s.outcome;
    }
    const std::string log = log_file_on_host();
    const std::uintmax_t before = file_size(log);
    const HRESULT hr = module_call(
        [&] { return s.provider->SetUsageScenario(static_cast<CREDENTIAL_PROVIDER_USAGE_SCENARIO>(cpus), 0); });
    if (hr != S_OK) {
        s.decline_reason = last_log_line(log, before);
        std::printf("  The Dorvanix tile is not offered; Windows shows its own sign-in tile.\n");
        std::printf("  Why: %s (SetUsageScenario answered 0x%08X)\n",
                    s.decline_reason.empty() ? "the provider gave no reason" : s.decline_reason.c_str(),
                    static_cast<unsigned>(hr));
        if (s.options.show_layout) {
            s.read_descriptors();
            std::printf("  The layout it describes for this scenario (%zu fields):\n", s.fields.size());
            for (const auto& f : s.fields)
                std::printf("    %2u  %-12s  %s\n", static_cast<unsigned>(f.id),
                            field_type_name(f.type),
                            f.label.c_str());
        }
        s.record(Outcome::declined);
        return s.outcome;
    }
    // As the logon user interface: events, the field layout, then the tiles.
    s.provider_advised = module_call([&] {
        return s.provider->Advise(reinterpret_cast<ICredentialProviderEvents*>(&s.provider_events), 0);
    }) == S_OK;
    s.read_descriptors();
    s.record(Outcome::shown);
    if (!s.select_tile()) {
        std::printf("  The Dorvanix tile is not offered: %s.\n", s.decline_reason.c_str());
        s.record(Outcome::declined);
    }
    return s.outcome;
}

namespace {
bool need_tile(LogonScreen::Impl& s, std::string* error) {
    if (s.tile) return true;
    *error = s.module.library ? "the provider offers no tile to type into" : "no logon screen is shown (start with logon, unlock or change-password)";
    return false;
}
}  // namespace

bool LogonScreen::type(const std::string& field_name, const std::string& text, std::string* error) {
    Impl& s = *impl_;
    if (!need_tile(s, error)) return false;
    Field* f = find_field(s.fields, field_name, error);
    if (!f) return false;
    if (f->type != CPFT_EDIT_TEXT && f->type != CPFT_PASSWORD_TEXT) {
        *error = "field '" + f->label + "' is not a text field";
        return false;
    }
    if (f->interactive == CPFIS_READONLY || f->interactive == CPFIS_DISABLED) {
        *error = "field '" + f->label + "' does not take input";
        return false;
    }
    s.step.clear();
    std::u16string wide = lsa::to_utf16(text);
    const HRESULT hr = module_call([&] { return s.tile->SetStringValue(f->id, wide.c_str()); });
    if (hr != S_OK) {
        // The tile did not take the text (a password too long for it, say): the field keeps
        // what it had, on the tile and on the screen.
        lsa::wipe(wide);
        char answer[16];
        std::snprintf(answer, sizeof answer, "0x%08X", static_cast<unsigned>(hr));
        *error = "the tile refused the text typed into '" + f->label + "' (SetStringValue answered " + answer +
                 "); the field keeps what it had";
        return false;
    }
    s.set_text(*f, wide.c_str());
    lsa::wipe(wide);
    for (auto& other : s.fields)
        if (other.interactive == CPFIS_FOCUSED) other.interactive = CPFIS_NONE;
    f->interactive = CPFIS_FOCUSED;
    return true;
}

bool LogonScreen::is_secret(const std::string& field_name) const {
    std::string ignored;
    const Field* f = find_field(impl_->fields, field_name, &ignored);
    return f && f->is_secret();
}

bool LogonScreen::choose(const std::string& field_name, const std::string& item, std::string* error) {
    Impl& s = *impl_;
    if (!need_tile(s, error)) return false;
    Field* f = find_field(s.fields, field_name, error);
    if (!f) return false;
    if (f->type != CPFT_COMBOBOX) {
        *error = "field '" + f->label + "' is not a list to choose from";
        return false;
    }
    std::uint64_t index = f->items.size();
    for (std::size_t k = 0; k < f->items.size() && index == f->items.size(); ++k)
        if (lower(f->items[k]) == lower(item)) index = k;
    if (index == f->items.size() && !(parse_number(item, 0xFFFF, &index) && index < f->items.size())) {
        *error = quoted(item) + " is not an item of '" + f->label + "'";
        return false;
    }
    s.step.clear();
    f->selected = static_cast<DWORD>(index);
    module_call([&] { return s.tile->SetComboBoxSelectedValue(f->id, static_cast<DWORD>(index)); });
    return true;
}

bool LogonScreen::click(const std::string& field_name, std::string* error) {
    Impl& s = *impl_;
    if (!need_tile(s, error)) return false;
    Field* f = find_field(s.fields, field_name, error);
    if (!f) return false;
    if (f->type != CPFT_COMMAND_LINK) {
        *error = "field '" + f->label + "' is not a link";
        return false;
    }
    s.step.clear();
    module_call([&] { return s.tile->CommandLinkClicked(f->id); });
    return true;
}

bool LogonScreen::check(const std::string& field_name, bool on, std::string* error) {
    Impl& s = *impl_;
    if (!need_tile(s, error)) return false;
    Field* f = find_field(s.fields, field_name, error);
    if (!f) return false;
    if (f->type != CPFT_CHECKBOX) {
        *error = "field '" + f->label + "' is not a checkbox";
        return false;
    }
    s.step.clear();
    f->checked = on;
    module_call([&] { return s.tile->SetCheckboxValue(f->id, on ? 1 : 0); });
    return true;
}

Outcome LogonScreen::submit() {
    Impl& s = *impl_;
    s.step.clear();
    if (!s.tile) {
        std::printf("  There is no tile to submit.\n");
        return s.outcome;
    }
    return s.submit();
}

Outcome LogonScreen::outcome() const { return impl_->outcome; }
bool LogonScreen::saw(Outcome o) const {
    for (Outcome x : impl_->step)
        if (x == o) return true;
    return impl_->outcome == o;
}
std::uint32_t LogonScreen::last_status() const { return impl_->status; }
const std::string& LogonScreen::last_account() const { return impl_->account; }
std::string LogonScreen::render() const { return impl_->render(); }
const std::string& LogonScreen::decline_reason() const { return impl_->decline_reason; }

const char* outcome_name(Outcome o) {
    switch (o) {
        case Outcome::shown: return "shown";
        case Outcome::declined: return "declined";
        case Outcome::logged_on: return "logged-on";
        case Outcome::unlocked: return "unlocked";
        case Outcome::changed: return "changed";
        case Outcome::refused: return "refused";
        case Outcome::not_finished: return "not-finished";
        case Outcome::failed: return "failed";
    }
    return "?";
}

int exit_code_for(Outcome o) {
    switch (o) {
        case Outcome::shown:
        case Outcome::logged_on:
        case Outcome::unlocked:
        case Outcome::changed: return exit_ok;
        case Outcome::declined: return exit_declined;
        case Outcome::refused: return exit_refused;
        case Outcome::failed: return exit_module;
        case Outcome::not_finished: return exit_not_as_expected;
    }
    return exit_not_as_expected;
}

}  // namespace cpsim
