// The tile's lifetime, its COM identity and the questions about its fields.
#include "provider/credential.h"
#include "util/guard.h"

#include "diag/catalogue.h"
#include "diag/log.h"
#include "dialogs/account_dialogs.h"
#include "dialogs/dialog_frame.h"
#include "logon/logon_flags.h"
#include "module/module_state.h"
#include "platform/ui.h"
#include "provider/com_strings.h"
#include "provider/usage_scenario.h"
#include "sso/sso_store.h"

namespace dvx::provider {

using namespace com;

namespace {

// The remember checkbox is found by its descriptor's label text, not by its field id.
// GetCheckboxValue and SetCheckboxValue act on remember_ only for a checkbox whose layout label is
// exactly this string.
constexpr const char* remember_label = "RememberPassword";
// Resource id handed to load_bitmap_resource when the interface asks for the tile image.
constexpr std::uint32_t tile_bitmap = 101;

}  // namespace

// The tile starts with the one reference its creator holds, because reference_count_ starts at 1.
// It takes a module reference that the destructor gives back, so the module stays loaded while any
// tile lives. Remember starts on only in the logon scenario.
MyCredential::MyCredential() {
    diag::debug_line("Credential::MyCredential()");
    attach_tile_fields(fields_);
    module::dll_add_ref();
    logon::set_need_authentication(1);
    remember_ = get_usage_scenario() == CPUS_LOGON ? 1 : 0;
}

MyCredential::~MyCredential() {
    diag::debug_line("Credential::~MyCredential()");
    // Drops the sink kept by Advise when UnAdvise was never called.
    if (events_) events_->Release();
    // The field strings hold what the user typed: every one is wiped, however long.
    detach_tile_fields(fields_);
    module::dll_release();
}

// IUnknown and the credential interface both answer with the same pointer and add a reference. Any
// other IID clears *ppv and returns E_NOINTERFACE.
HRESULT MyCredential::QueryInterface(const IID& riid, void** ppv) {
    if (!ppv) return E_INVALIDARG;
    if (riid == IID_IUnknown || riid == IID_ICredentialProviderCredential) {
        *ppv = static_cast<ICredentialProviderCredential*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG MyCredential::AddRef() { return ++reference_count_; }

ULONG MyCredential::Release() {
    // The new count is held in n before a possible delete, because no member may be read after the
    // object deletes itself at zero.
    const ULONG n = --reference_count_;
    if (n == 0) delete this;
    return n;
}

HRESULT MyCredential::Advise(ICredentialProviderCredentialEvents* events) {
    // The old sink is released before the new one is taken. A null events only detaches, and after
    // that the field-change helpers stop notifying.
    if (events_) events_->Release();
    events_ = events;
    if (events_) events_->AddRef();
    return S_OK;
}

HRESULT MyCredential::UnAdvise() {
    diag::debug_line("Credential::UnAdvise()");
    if (events_) events_->Release();
    events_ = nullptr;
    return S_OK;
}

HRESULT MyCredential::SetDeselected() {
    diag::debug_line("Credential::SetDeselected()");
    // Clearing this flag means the next SetSelected in the logon scenario builds the normal logon
    // page instead of the change page.
    logon::set_password_must_change(0);
    return S_OK;
}

HRESULT MyCredential::GetFieldState(DWORD field, CREDENTIAL_PROVIDER_FIELD_STATE* state,
                                    CREDENTIAL_PROVIDER_FIELD_INTERACTIVE_STATE* interactive_state) {
    diag::debug_line("Credential::GetFieldState()");
    // The states come from the local copy that show and interactive keep up to date, so the
    // answers match what the interface was told.
    if (field >= field_count_ || !state || !interactive_state) return E_INVALIDARG;
    *state = states_[field].state;
    *interactive_state = states_[field].interactive;
    return S_OK;
}

HRESULT MyCredential::GetStringValue(DWORD field, PWSTR* value) {
    diag::debug_line("Credential::GetStringValue(dwFieldID: %lu)", field);
    const std::uint32_t cpus = get_usage_scenario();
    // Unlock and change-password layouts answer fewer field ids than the logon layout. For
    // example, id 9 is rejected on unlock but accepted on logon.
    const DWORD limit = (cpus == CPUS_UNLOCK_WORKSTATION || cpus == CPUS_CHANGE_PASSWORD) ? 9 : 18;
    if (field >= limit || !value) return E_INVALIDARG;
    return com_strdup(field_string(field), value);
}

HRESULT MyCredential::GetBitmapValue(DWORD field, HBITMAP* bitmap) {
    diag::debug_line("Credential::GetBitmapValue(dwFieldID: %lu)", field);
    if (field != field_image || !bitmap) return E_INVALIDARG;
    std::uint32_t error = 0;
    *bitmap = platform::load_bitmap_resource(tile_bitmap, &error);
    if (*bitmap) return S_OK;
    // A failed load that reports a Windows error returns that error as an HRESULT; a failure with
    // no error code gives E_FAIL.
    return error ? hresult_from_win32(error) : E_FAIL;
}

HRESULT MyCredential::GetCheckboxValue(DWORD field, BOOL* checked, PWSTR* label) {
    HRESULT hr = E_INVALIDARG;
    // A checkbox with any other label still returns S_OK and leaves *checked and *label untouched.
    if (field < field_count_ && is_type(field, CPFT_CHECKBOX)) {
        hr = S_OK;
        const char* own = descriptors_[field].d.label;
        if (own && std::string_view(own) == remember_label && checked && label) {
            *checked = remember_;
            hr = com_strdup(field_string(field_remember), label);
        }
    }
    diag::debug_line("Credential::GetCheckboxValue(dwFieldID: %lu, pbChecked: %d, ppwszLabel: %S)", field,
                     checked ? *checked : 0, hr == S_OK && label && *label ? *label : u"");
    return hr;
}

HRESULT MyCredential::SetCheckboxValue(DWORD field, BOOL checked) {
    diag::debug_line("Credential::SetCheckboxValue(dwFieldID: %lu, bChecked: %d)", field, checked);
    if (field >= field_count_ || !is_type(field, CPFT_CHECKBOX)) return E_INVALIDARG;
    const char* own = descriptors_[field].d.label;
    // Other checkboxes are accepted but change nothing.
    if (own && std::string_view(own) == remember_label) remember_ = checked;
    return S_OK;
}

HRESULT MyCredential::GetSubmitButtonValue(DWORD field, DWORD* adjacent_to) {
    diag::debug_line("Credential::GetSubmitButtonValue(dwFieldID: %lu)", field);
    const std::uint32_t cpus = get_usage_scenario();
    // On unlock the field id is not checked. The submit button sits beside field 7 when the
    // Windows password is required, matching select_unlock, and beside field 4 otherwise.
    if (cpus == CPUS_UNLOCK_WORKSTATION) {
        if (!adjacent_to) return E_INVALIDARG;
        *adjacent_to = logon::logon_flags().windows_password_required ? 7 : 4;
        diag::debug_line("Adjacent to button id: %lu", *adjacent_to);
        return S_OK;
    }
    // Elsewhere only the layout's own button id is accepted, and it sits next to the field just
    // before it: 7 beside 6 for change-password, 5 beside 4 for logon.
    const DWORD button = cpus == CPUS_CHANGE_PASSWORD ? 7 : 5;
    diag::debug_line("Button id: %lu", button);
    if (field == button && adjacent_to) {
        *adjacent_to = button - 1;
        diag::debug_line("Adjacent to button id: %lu", *adjacent_to);
        return S_OK;
    }
    diag::debug_line("INVALID ARGUMENT");
    return E_INVALIDARG;
}

HRESULT MyCredential::CommandLinkClicked(DWORD field) {
    // The lambda's result is returned through util::guarded, with E_OUTOFMEMORY given as its
    // fallback result.
    return util::guarded([&]() -> HRESULT {
    diag::debug_line("CommandLinkClicked(dwFieldID = %lu)", field);
    const bool link = field < field_count_ && is_type(field, CPFT_COMMAND_LINK);
    diag::debug_line(link ? "This is a link" : "This is not a link");
    if (!link) {
        diag::log_line("Scenario: %lu", scenario_);
        diag::log_line("Invalid field (expected a link): %lu", field);
        // The descriptor type is read only for an in-range id; an out-of-range id logs 0.
        diag::log_line("Field descriptor: %lu", field < field_count_ ? static_cast<std::uint32_t>(descriptors_[field].d.type) : 0u);
        return E_INVALIDARG;
    }
    const std::uint32_t cpus = get_usage_scenario();
    // Links do nothing on unlock. On change-password only the accounts link opens the options
    // dialog. Every other scenario shows the domain help text in a message box.
    if (cpus == CPUS_UNLOCK_WORKSTATION) return S_OK;
    if (cpus == CPUS_CHANGE_PASSWORD) {
        if (field == field_accounts) dialogs::options_dialog();
        return S_OK;
    }
    const std::u16string text = dialogs::translated("To log on to antoher domain, type domain name\\domain user name.");
    const std::u16string caption = dialogs::translated("How do I log on to another domain?");
    platform::message_box(platform::foreground_window(), text.c_str(), caption.c_str(), 0x50040);
    return S_OK;
    }, E_OUTOFMEMORY);
}

// Field changes ------------------------------------------------------------------------------

void MyCredential::set_string(std::uint32_t id, std::u16string_view text) {
    // The tile's own copy is updated first, so the pointer sent to the interface is the stored
    // string and not the caller's view.
    set_field_string(id, text);
    if (events_) events_->SetFieldString(this, id, field_string(id));
}

void MyCredential::show(std::uint32_t id, CREDENTIAL_PROVIDER_FIELD_STATE state) {
    // Out-of-range ids are ignored. The state is stored locally even when nothing listens, so
    // later GetFieldState calls still match.
    if (id >= field_count_) return;
    states_[id].state = state;
    if (events_) events_->SetFieldState(this, id, state);
}

void MyCredential::interactive(std::uint32_t id, CREDENTIAL_PROVIDER_FIELD_INTERACTIVE_STATE state) {
    if (id >= field_count_) return;
    states_[id].interactive = state;
    if (events_) events_->SetFieldInteractiveState(this, id, state);
}

void MyCredential::submit_next_to(std::uint32_t button, std::uint32_t adjacent) {
    // Nothing is stored locally; the placement is only sent to a listening interface.
    if (events_) events_->SetFieldSubmitButton(this, button, adjacent);
}

void MyCredential::set_auto_logon(std::uint32_t value) {
    auto_logon_ = value;
    diag::debug_line("Credential: set_auto_logon: %d", value);
}

bool MyCredential::is_type(std::uint32_t id, CREDENTIAL_PROVIDER_FIELD_TYPE type) const {
    // Also serves as a bounds check, since any id at or past field_count_ is never of any type.
    return id < field_count_ && descriptors_[id].d.type == type;
}

}  // namespace dvx::provider
