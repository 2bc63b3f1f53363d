/*
 * Drives the module's credential provider through its COM interfaces the way the logon user
 * interface does, one Screen per usage scenario. SoakCycles::run logs on, then unlocks, optionally
 * pulling the token out and back while the unlock tile is selected. Every tenth cycle it also
 * changes the Windows password, and it ends with the logo dialog. Each Screen lives in its own
 * scope, so its destructor deselects, unadvises and releases the tile and provider before the next
 * scenario starts. Changes the tile makes to its text fields are queued through SetFieldString and
 * replayed to it with SetStringValue after each tile call returns. The first failing step's text,
 * prefixed with the step's name, ends the cycle.
 */
#include "soak_cycle.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "module/com_interfaces.h"

namespace dvx::soak {

using namespace dvx::com;

namespace {

// Passed as both the status and the substatus to ReportResult, standing for a logon that Windows
// accepted.
constexpr NTSTATUS status_success = 0;

// Formats a 32-bit value as "0x" and eight uppercase hex digits, for example 1 becomes
// "0x00000001". Those ten characters and the terminator fit the 16-byte buffer.
std::string hex(std::uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", v);
    return text;
}

// Stands in for the provider events the logon user interface passes to Advise (never called).
struct ProviderEvents final : IUnknown {
    HRESULT DVX_STDCALL QueryInterface(const IID&, void** ppv) override {
        if (ppv) *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The fixed counts never free anything: the object is a member of Screen, and Screen's scope
    // decides its lifetime.
    ULONG DVX_STDCALL AddRef() override { return 2; }
    ULONG DVX_STDCALL Release() override { return 1; }
    // Sits after the three IUnknown methods, where ICredentialProviderEvents has its one method,
    // so a call through the pointer handed to Advise finds S_OK here.
    virtual HRESULT DVX_STDCALL CredentialsChanged(UINT_PTR) { return S_OK; }
};

// One logon screen in one scenario: a provider from the class factory, its tile, and the
// screen's side of the tile, which echoes the tile's changes of its edit and password fields
// back to it once the tile's call has returned, as the logon user interface does.
class Screen final : public ICredentialProviderCredentialEvents {
public:
    // Keeps a reference to the port, so the port must outlive the Screen.
    Screen(SoakPort& port, CREDENTIAL_PROVIDER_USAGE_SCENARIO cpus) : port_(port), cpus_(cpus) {}
    // close runs even after a failed open, releasing whatever open got as far as acquiring.
    ~Screen() { close(); }
    // Copies are refused because the raw interface pointers are released in close, and two copies
    // would release them twice.
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    // Creates the provider, asks for the scenario, reads the field descriptors and the tile's
    // fields, and selects the tile. "" or what failed.
    std::string open() {
        IClassFactory* factory = nullptr;
        HRESULT hr =
            port_.get_class_object(&CLSID_DorvanixProvider, &IID_IClassFactory, reinterpret_cast<void**>(&factory));
        if (hr != S_OK || !factory) return "DllGetClassObject -> " + hex(static_cast<std::uint32_t>(hr));
        hr = factory->CreateInstance(nullptr, IID_ICredentialProvider, reinterpret_cast<void**>(&provider_));
        // The factory is released whether or not CreateInstance succeeded; only provider_ is kept.
        factory->Release();
        if (hr != S_OK || !provider_) return "CreateInstance -> " + hex(static_cast<std::uint32_t>(hr));
        hr = provider_->SetUsageScenario(cpus_, 0);
        if (hr != S_OK)
            return "SetUsageScenario(" + std::to_string(cpus_) + ") -> " + hex(static_cast<std::uint32_t>(hr));
        // advised_ records the Advise so that close calls UnAdvise only after a successful Advise.
        provider_->Advise(reinterpret_cast<ICredentialProviderEvents*>(&provider_events_), 1);
        advised_ = true;

        DWORD fields = 0;
        provider_->GetFieldDescriptorCount(&fields);
        for (DWORD i = 0; i < fields; ++i) {
            CREDENTIAL_PROVIDER_FIELD_DESCRIPTOR* d = nullptr;
            // A descriptor that fails to arrive is skipped, so its field is never read or typed
            // into.
            if (provider_->GetFieldDescriptorAt(i, &d) != S_OK || !d) continue;
            if (d->cpft == CPFT_EDIT_TEXT || d->cpft == CPFT_PASSWORD_TEXT) text_fields_.insert(d->dwFieldID);
            if (d->cpft == CPFT_TILE_IMAGE) image_fields_.insert(d->dwFieldID);
            all_fields_.push_back(d->dwFieldID);
            // The label is freed before the descriptor because the label's pointer is stored
            // inside the descriptor.
            port_.free_task_memory(d->pszLabel);
            port_.free_task_memory(d);
        }
        DWORD count = 0, default_index = 0;
        BOOL auto_logon = 0;
        hr = provider_->GetCredentialCount(&count, &default_index, &auto_logon);
        // Zero tiles count as a failure even when the call returns S_OK.
        if (hr != S_OK || count == 0)
            return "GetCredentialCount -> " + hex(static_cast<std::uint32_t>(hr)) + ", " + std::to_string(count) +
                   " tile(s)";
        // An out-of-range default index falls back to tile 0; for example a count of 1 with a
        // default of 5 picks tile 0.
        hr = provider_->GetCredentialAt(default_index < count ? default_index : 0, &tile_);
        if (hr != S_OK || !tile_) return "GetCredentialAt -> " + hex(static_cast<std::uint32_t>(hr));
        // Advised before the first read, so changes the tile makes while its fields are read or
        // while it is selected are queued.
        tile_->Advise(this);
        tile_advised_ = true;
        read_tile();
        BOOL auto_submit = 0;
        hr = tile_->SetSelected(&auto_submit);
        // The echoes are replayed before hr is checked, so changes made during a failed
        // SetSelected still reach the tile.
        tell_echoes();
        if (hr != S_OK) return "SetSelected -> " + hex(static_cast<std::uint32_t>(hr));
        return {};
    }

    // What the screen shows of each field: its state, its text, its picture.
    void read_tile() {
        for (DWORD f : all_fields_) {
            CREDENTIAL_PROVIDER_FIELD_STATE state{};
            CREDENTIAL_PROVIDER_FIELD_INTERACTIVE_STATE interactive{};
            // The state is fetched the way the screen would fetch it, but it is not checked.
            tile_->GetFieldState(f, &state, &interactive);
            if (image_fields_.count(f)) {
                HBITMAP bitmap = nullptr;
                if (tile_->GetBitmapValue(f, &bitmap) == S_OK && bitmap) port_.delete_bitmap(bitmap);
                continue;
            }
            PWSTR text = nullptr;
            if (tile_->GetStringValue(f, &text) == S_OK && text) free_text(text);
        }
    }

    // Types one whole value into a field, replays any changes the tile made in response, and
    // returns "" on S_OK.
    std::string type(DWORD field, const std::u16string& text) {
        const HRESULT hr = tile_->SetStringValue(field, text.c_str());
        tell_echoes();
        return hr == S_OK ? std::string()
                          : "SetStringValue(" + std::to_string(field) + ") -> " + hex(static_cast<std::uint32_t>(hr));
    }

    // The arrow clicked: the tile's serialization, then Windows' verdict (accepted) reported
    // back. "" when the tile handed over a credential.
    std::string submit() {
        // Starts as not finished, so a tile that never sets the response is reported as a failure.
        CREDENTIAL_PROVIDER_GET_SERIALIZATION_RESPONSE response = CPGSR_NO_CREDENTIAL_NOT_FINISHED;
        CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION s{};
        PWSTR status = nullptr;
        CREDENTIAL_PROVIDER_STATUS_ICON icon = CPSI_NONE;
        const HRESULT hr = tile_->GetSerialization(&response, &s, &status, &icon);
        tell_echoes();
        std::string said;
        if (status) {
            for (const char16_t* p = status; *p && said.size() < 120; ++p)
                said += *p < 128 ? static_cast<char>(*p) : '?';
            free_text(status);
        }
        if (s.rgbSerialization) {
            // The serialization carries the credential, so its bytes are zeroed before the memory
            // goes back.
            std::fill_n(s.rgbSerialization, s.cbSerialization, std::uint8_t{0});
            port_.free_task_memory(s.rgbSerialization);
        }
        // Only S_OK together with CPGSR_RETURN_CREDENTIAL_FINISHED counts as a submit; any other
        // response, even a finished one, is a failure.
        if (hr != S_OK || response != CPGSR_RETURN_CREDENTIAL_FINISHED)
            return "GetSerialization -> " + hex(static_cast<std::uint32_t>(hr)) + ", response " +
                   std::to_string(response) + (said.empty() ? "" : " \"" + said + "\"");
        PWSTR result_text = nullptr;
        CREDENTIAL_PROVIDER_STATUS_ICON result_icon = CPSI_NONE;
        tile_->ReportResult(status_success, status_success, &result_text, &result_icon);
        tell_echoes();
        if (result_text) free_text(result_text);
        return {};
    }

    // Tears down in reverse order: deselect and replay echoes, unadvise and release the tile, drop
    // the queue, then unadvise and release the provider. The pointers are nulled, so a repeated
    // call does nothing.
    void close() {
        if (tile_) {
            tile_->SetDeselected();
            tell_echoes();
            if (tile_advised_) tile_->UnAdvise();
            tile_->Release();
            tile_ = nullptr;
        }
        pending_.clear();
        if (provider_) {
            if (advised_) provider_->UnAdvise();
            provider_->Release();
            provider_ = nullptr;
        }
    }

    // The events sink: the screen's copy of the fields is not kept, only the echoes.
    HRESULT DVX_STDCALL QueryInterface(const IID& riid, void** ppv) override {
        // A null out-pointer is refused before anything is written through it.
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IUnknown || riid == IID_ICredentialProviderCredentialEvents) {
            *ppv = static_cast<ICredentialProviderCredentialEvents*>(this);
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    // Fixed counts for the same reason as ProviderEvents: the Screen's scope owns it.
    ULONG DVX_STDCALL AddRef() override { return 2; }
    ULONG DVX_STDCALL Release() override { return 1; }
    HRESULT DVX_STDCALL SetFieldState(ICredentialProviderCredential*, DWORD, CREDENTIAL_PROVIDER_FIELD_STATE) override {
        return S_OK;
    }
    HRESULT DVX_STDCALL SetFieldInteractiveState(ICredentialProviderCredential*, DWORD,
                                                 CREDENTIAL_PROVIDER_FIELD_INTERACTIVE_STATE) override {
        return S_OK;
    }
    HRESULT DVX_STDCALL SetFieldString(ICredentialProviderCredential*, DWORD field, PCWSTR text) override {
        // Only fields found as edit or password text are echoed, and a null text is taken as
        // empty. Changes to other fields are accepted and dropped.
        if (text_fields_.count(field)) pending_.push_back(Echo{field, text ? text : u""});
        return S_OK;
    }
    HRESULT DVX_STDCALL SetFieldCheckbox(ICredentialProviderCredential*, DWORD, BOOL, PCWSTR) override { return S_OK; }
    HRESULT DVX_STDCALL SetFieldBitmap(ICredentialProviderCredential*, DWORD, HBITMAP) override { return S_OK; }
    HRESULT DVX_STDCALL SetFieldComboBoxSelectedItem(ICredentialProviderCredential*, DWORD, DWORD) override {
        return S_OK;
    }
    HRESULT DVX_STDCALL DeleteFieldComboBoxItem(ICredentialProviderCredential*, DWORD, DWORD) override { return S_OK; }
    HRESULT DVX_STDCALL AppendFieldComboBoxItem(ICredentialProviderCredential*, DWORD, PCWSTR) override { return S_OK; }
    HRESULT DVX_STDCALL SetFieldSubmitButton(ICredentialProviderCredential*, DWORD, DWORD) override { return S_OK; }
    // Reports no parent window, since no window exists.
    HRESULT DVX_STDCALL OnCreatingWindow(HWND* window) override {
        if (window) *window = nullptr;
        return S_OK;
    }

private:
    struct Echo {
        DWORD field;
        std::u16string text;
    };

    // Zeroes the characters up to the terminator before freeing, because the tile's strings can
    // hold passwords.
    void free_text(PWSTR text) {
        for (PWSTR p = text; *p; ++p) *p = u'\0';
        port_.free_task_memory(text);
    }
    // The queued changes told to the tile in order (and those it makes while taking them, at
    // most 64 after one call); each text wiped once told.
    void tell_echoes() {
        // Each echo is moved out and popped before the tile is called, because SetStringValue may
        // push new echoes. The limit of 64 stops a tile that answers every value with another
        // change, and the loop ends if the tile has been released.
        for (int n = 0; !pending_.empty() && n < 64 && tile_; ++n) {
            Echo e = std::move(pending_.front());
            pending_.pop_front();
            tile_->SetStringValue(e.field, e.text.c_str());
            std::fill(e.text.begin(), e.text.end(), u'\0');
        }
        // Whatever is left over after 64 echoes is wiped, then dropped without being told.
        for (Echo& e : pending_) std::fill(e.text.begin(), e.text.end(), u'\0');
        pending_.clear();
    }

    SoakPort& port_;
    CREDENTIAL_PROVIDER_USAGE_SCENARIO cpus_;
    ICredentialProvider* provider_ = nullptr;
    ICredentialProviderCredential* tile_ = nullptr;
    bool advised_ = false, tile_advised_ = false;
    ProviderEvents provider_events_;
    std::set<DWORD> text_fields_, image_fields_;
    std::vector<DWORD> all_fields_;
    std::deque<Echo> pending_;
};

// The fields of the module's tiles, as the logon user interface numbers them.
constexpr DWORD logon_user = 3, logon_password = 4;
// The unlock tile's password field shares id 4 with the logon tile's password field.
constexpr DWORD unlock_password = 4;
constexpr DWORD change_user = 3, change_old = 4, change_new = 5, change_confirm = 6;

// Prefixes a failure with its step's name and keeps an empty result empty; for example
// step("lock", "SetSelected -> 0x00000001") gives "lock: SetSelected -> 0x00000001".
std::string step(const char* what, const std::string& failure) {
    return failure.empty() ? std::string() : std::string(what) + ": " + failure;
}

}  // namespace

std::string SoakCycles::run(std::uint64_t cycle) {
    std::string failure;
    {
        // The logon Screen is closed at the end of this block, before the lock screen's provider
        // is created.
        Screen logon(port_, CPUS_LOGON);
        failure = step("logon", logon.open());
        if (failure.empty()) failure = step("logon", logon.type(logon_user, account_.user));
        if (failure.empty()) failure = step("logon", logon.type(logon_password, account_.windows_password));
        if (failure.empty()) failure = step("logon", logon.submit());
    }
    if (!failure.empty()) return failure;

    // The session locks: the lock screen shows the tile for the unlock.
    {
        Screen lock(port_, CPUS_UNLOCK_WORKSTATION);
        failure = step("lock", lock.open());
        // The token moves only while the unlock tile is open and before anything is typed, and
        // only on a port that reports a token reader.
        if (failure.empty() && port_.has_token()) {
            failure = step("token pulled out", port_.move_token(false));
            if (failure.empty()) failure = step("token put back", port_.move_token(true));
        }
        // The unlock takes the pre-boot password, not the Windows one.
        if (failure.empty()) failure = step("unlock", lock.type(unlock_password, account_.dorvanix_password));
        if (failure.empty()) failure = step("unlock", lock.submit());
    }
    if (!failure.empty()) return failure;

    // Runs on cycles 9, 19, 29 and so on.
    if (changes_password(cycle)) {
        // Copied because account_ changes only after the change succeeds.
        const std::u16string old_password = account_.windows_password;
        std::u16string new_password = u"Soak-Pw-";
        // Appends the cycle's decimal digits, each widened to a char16_t; for example cycle 19
        // gives u"Soak-Pw-19".
        for (char c : std::to_string(cycle)) new_password += static_cast<char16_t>(c);
        Screen change(port_, CPUS_CHANGE_PASSWORD);
        failure = step("change of password", change.open());
        if (failure.empty()) failure = step("change of password", change.type(change_user, account_.user));
        if (failure.empty()) failure = step("change of password", change.type(change_old, old_password));
        if (failure.empty()) failure = step("change of password", change.type(change_new, new_password));
        if (failure.empty()) failure = step("change of password", change.type(change_confirm, new_password));
        if (failure.empty()) failure = step("change of password", change.submit());
        // Updated only on success, so the next logon types the password that the change actually
        // set.
        if (failure.empty()) account_.windows_password = new_password;
        if (!failure.empty()) return failure;
    }

    // The last step; its result is the cycle's result.
    return step("dialog with the logo", port_.dialog_with_logo());
}

}  // namespace dvx::soak
