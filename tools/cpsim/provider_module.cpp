/*
 * Drives a credential provider module through COM from the logon screen's side. load goes from the
 * loaded library through the class factory to the provider, take_tile takes one tile and advises
 * it with the CredentialEvents sink, and unload un-advises and releases both before asking
 * DllCanUnloadNow and unloading. The sink writes each field change the tile announces into the
 * shared TileFields and, for edit and password fields, queues the new text. echo_field_changes
 * must run after each call into the tile to hand that text back through SetStringValue. Queued
 * text is wiped whenever it is dropped.
 */
#include "provider_module.h"

#include <cstdio>

#include "lsa/account_database.h"
#include "lsa/secret_wipe.h"
#include "module_output.h"
#include "platform/com_memory.h"
#include "tile_fields.h"

namespace cpsim {

using namespace dvx::com;
namespace lsa = dvx::sim::lsa;

// Takes ownership of the module's CoTaskMem buffer: null gives "" and frees nothing; otherwise the
// text is converted to UTF-8, and for a secret both the UTF-16 copy and the module's buffer are
// zeroed before the buffer is freed.
std::string take_string(PWSTR text, bool secret) {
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

namespace {

// More echoes than this after one call: the tile and the screen would go on answering each
// other without end; the rest is dropped with a warning.
constexpr int echo_limit = 64;

}  // namespace

// The sink keeps a reference to fields, so the TileFields must outlive this object.
ProviderModule::ProviderModule(TileFields& fields) : credential_events_(fields) {}

ProviderModule::~ProviderModule() { unload(); }

// On any failure the module is left unloaded and *error says why; provider_ is set only when the
// factory returned S_OK and a non-null object.
bool ProviderModule::load(const std::string& path, std::string* error) {
    // Starts as S_OK so that a factory call that succeeds but yields no factory still reaches the
    // check below and is reported, e.g. as "the module gave no provider (0x00000000)".
    HRESULT hr = S_OK;
    {
        // The block ends this ModuleCall before the failure path, because unload opens a
        // ModuleCall of its own.
        ModuleCall call;
        if (!load_module(path, &module_, error)) return false;
        IClassFactory* factory = nullptr;
        hr = module_.get_class_object(&CLSID_DorvanixProvider, &IID_IClassFactory, reinterpret_cast<void**>(&factory));
        if (hr == S_OK && factory) {
            hr = factory->CreateInstance(nullptr, IID_ICredentialProvider, reinterpret_cast<void**>(&provider_));
            // The factory is released whether or not CreateInstance succeeded; only the provider
            // is kept.
            factory->Release();
        }
    }
    if (hr != S_OK || !provider_) {
        char text[64];
        std::snprintf(text, sizeof text, "the module gave no provider (0x%08X)", static_cast<unsigned>(hr));
        *error = text;
        // Cleared before unload, so unload releases nothing that a failed CreateInstance may have
        // left behind.
        provider_ = nullptr;
        unload();
        return false;
    }
    return true;
}

// Each SetStringValue may make the tile announce further field strings, which land at the back of
// pending and are told in turn. If the tile answers every echo with another change, the loop stops
// after 64 echoes and warns.
void ProviderModule::echo_field_changes() {
    auto& pending = credential_events_.pending;
    int told = 0;
    while (!pending.empty() && tile_) {
        if (++told > echo_limit) {
            std::printf("  Warning: the tile keeps changing the fields it is told about; the screen stops echoing.\n");
            break;
        }
        Echo e = std::move(pending.front());
        pending.pop_front();
        module_call([&] { return tile_->SetStringValue(e.field, e.text.c_str()); });
        // The echoed text may be a password, so it is wiped as soon as the tile has it.
        lsa::wipe(e.text);
    }
    // Whatever is left, past the limit or because there is no tile, is wiped and discarded so it
    // cannot reach a later call.
    credential_events_.drop_pending();
}

// Queued echoes are dropped first so that no text outlives the tile. UnAdvise is called only when
// the matching Advise returned S_OK, and the tile goes before the provider.
void ProviderModule::unload() {
    credential_events_.drop_pending();
    bool in_use = false;
    {
        ModuleCall call;
        if (tile_) {
            if (tile_advised_) tile_->UnAdvise();
            tile_->Release();
            tile_ = nullptr;
        }
        if (provider_) {
            if (provider_advised_) provider_->UnAdvise();
            provider_->Release();
            provider_ = nullptr;
        }
        // DllCanUnloadNow is asked while the ModuleCall is still held; a loaded module that
        // answers anything but S_OK counts as in use.
        in_use = module_.library && module_.can_unload_now() != S_OK;
    }
    tile_advised_ = provider_advised_ = false;
    if (!module_.library) return;
    // The warning is only printed; the module is unloaded anyway.
    if (in_use) std::printf("  Warning: the module is still in use and would stay loaded.\n");
    ModuleCall call;
    unload_module(&module_);
}

// Needs a provider from a successful load. provider_advised_ records whether Advise returned S_OK,
// which tells unload whether to call UnAdvise.
void ProviderModule::advise_provider() {
    provider_advised_ = module_call([&] {
        return provider_->Advise(reinterpret_cast<ICredentialProviderEvents*>(&provider_events_), 0);
    }) == S_OK;
}

// Needs a provider from a successful load. On failure tile_ is reset to null so that unload
// releases nothing.
bool ProviderModule::take_tile(DWORD index) {
    ModuleCall call;
    if (provider_->GetCredentialAt(index, &tile_) != S_OK || !tile_) {
        tile_ = nullptr;
        return false;
    }
    tile_advised_ = tile_->Advise(&credential_events_) == S_OK;
    return true;
}

// Gives out this for IUnknown and for the events interface without counting a reference; the
// sink's AddRef and Release return constants, and the sink lives as long as its ProviderModule.
HRESULT DVX_STDCALL ProviderModule::CredentialEvents::QueryInterface(const IID& riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_ICredentialProviderCredentialEvents) {
        *ppv = this;
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

HRESULT DVX_STDCALL ProviderModule::CredentialEvents::SetFieldState(ICredentialProviderCredential*, DWORD f,
                                                                   CREDENTIAL_PROVIDER_FIELD_STATE s) {
    if (Field* x = fields.field(f)) x->state = s;
    // Unknown field indexes get E_INVALIDARG through known, as in the other setters.
    return known(f);
}

HRESULT DVX_STDCALL ProviderModule::CredentialEvents::SetFieldInteractiveState(
    ICredentialProviderCredential*, DWORD f, CREDENTIAL_PROVIDER_FIELD_INTERACTIVE_STATE s) {
    if (Field* x = fields.field(f)) x->interactive = s;
    return known(f);
}

ProviderModule::CredentialEvents::~CredentialEvents() { drop_pending(); }

void ProviderModule::CredentialEvents::drop_pending() {
    for (Echo& e : pending) lsa::wipe(e.text);
    pending.clear();
}

HRESULT DVX_STDCALL ProviderModule::CredentialEvents::SetFieldString(ICredentialProviderCredential*, DWORD f,
                                                                    PCWSTR text) {
    Field* x = fields.field(f);
    if (!x) return E_INVALIDARG;
    TileFields::set_text(*x, text);
    // The box's text changed: the screen tells the tile, as for typing, after this call.
    if (echo && (x->type == CPFT_EDIT_TEXT || x->type == CPFT_PASSWORD_TEXT))
        pending.push_back(Echo{f, text ? std::u16string(text) : std::u16string()});
    return S_OK;
}

HRESULT DVX_STDCALL ProviderModule::CredentialEvents::SetFieldCheckbox(ICredentialProviderCredential*, DWORD f,
                                                                      BOOL checked, PCWSTR label) {
    if (Field* x = fields.field(f)) {
        x->checked = checked != 0;
        // A null label leaves the checkbox's current label unchanged.
        if (label) x->label = lsa::to_utf8(label);
    }
    return known(f);
}

HRESULT DVX_STDCALL ProviderModule::CredentialEvents::SetFieldBitmap(ICredentialProviderCredential*, DWORD f,
                                                                    HBITMAP) {
    return known(f);
}

HRESULT DVX_STDCALL ProviderModule::CredentialEvents::SetFieldComboBoxSelectedItem(ICredentialProviderCredential*,
                                                                                  DWORD f, DWORD item) {
    if (Field* x = fields.field(f)) x->selected = item;
    return known(f);
}

HRESULT DVX_STDCALL ProviderModule::CredentialEvents::DeleteFieldComboBoxItem(ICredentialProviderCredential*, DWORD f,
                                                                             DWORD item) {
    Field* x = fields.field(f);
    if (!x || item >= x->items.size()) return E_INVALIDARG;
    x->items.erase(x->items.begin() + static_cast<std::ptrdiff_t>(item));
    return S_OK;
}

HRESULT DVX_STDCALL ProviderModule::CredentialEvents::AppendFieldComboBoxItem(ICredentialProviderCredential*, DWORD f,
                                                                             PCWSTR item) {
    if (Field* x = fields.field(f)) x->items.push_back(item ? lsa::to_utf8(item) : std::string());
    return known(f);
}

HRESULT DVX_STDCALL ProviderModule::CredentialEvents::SetFieldSubmitButton(ICredentialProviderCredential*, DWORD f,
                                                                          DWORD beside) {
    if (Field* x = fields.field(f)) {
        x->has_submit = true;
        x->submit_beside = beside;
    }
    return known(f);
}

// Gives the tile no parent window: *window is set to null and S_OK returned.
HRESULT DVX_STDCALL ProviderModule::CredentialEvents::OnCreatingWindow(HWND* window) {
    if (!window) return E_POINTER;
    *window = nullptr;
    return S_OK;
}

HRESULT ProviderModule::CredentialEvents::known(DWORD f) const { return fields.field(f) ? S_OK : E_INVALIDARG; }

// Refuses every interface, IUnknown included, and clears *ppv when it is given.
HRESULT DVX_STDCALL ProviderModule::ProviderEvents::QueryInterface(const IID&, void** ppv) {
    if (ppv) *ppv = nullptr;
    return E_NOINTERFACE;
}

}  // namespace cpsim
