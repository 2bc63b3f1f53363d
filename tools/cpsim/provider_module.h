// The module as the logon user interface holds it, through COM only: loaded (module_loader.h),
// DllGetClassObject gives the class factory, the factory the provider, the provider its tile;
// cpsim's sinks take what the provider and the tile announce (the tile's field changes go into
// the TileFields), and on closing everything is released and DllCanUnloadNow asked before the
// module is unloaded.
//
// Like the logon user interface, the screen echoes the tile's own changes of its text fields: a
// SetFieldString on an edit or password field changes the box's text, and the box tells the tile
// its new text through SetStringValue once the tile's call has returned (echo_field_changes).
#pragma once
#include <cstdint>
#include <deque>
#include <string>

#include "module/com_interfaces.h"
#include "module_loader.h"

namespace cpsim {

class TileFields;

// Takes a CoTaskMem string from the module; a secret is wiped before it is freed.
std::string take_string(dvx::com::PWSTR text, bool secret = false);

class ProviderModule {
public:
    // The tile's announcements change fields.
    explicit ProviderModule(TileFields& fields);
    ~ProviderModule();
    ProviderModule(const ProviderModule&) = delete;
    ProviderModule& operator=(const ProviderModule&) = delete;

    // Loads the module at path and creates its provider. False with *error, nothing loaded,
    // when the module cannot be loaded or gives no provider.
    bool load(const std::string& path, std::string* error);
    // Releases the tile and the provider (un-advising them) and unloads the module, warning
    // when the module says it is still in use.
    void unload();
    bool loaded() const { return module_.library != nullptr; }

    dvx::com::ICredentialProvider* provider() const { return provider_; }
    dvx::com::ICredentialProviderCredential* tile() const { return tile_; }

    // Passes the provider events to the provider (Advise).
    void advise_provider();
    // Takes the provider's tile at index and advises it with the field sink. False when the
    // provider gives none.
    bool take_tile(dvx::com::DWORD index);

    // Whether the tile's changes of its edit and password fields come back to it (on unless
    // turned off for comparison).
    void set_echo(bool on) { credential_events_.echo = on; }
    // Tells the tile, in order, the new text of each edit or password field it changed during
    // its last call, and what it changes while taking those; call after every call into the tile.
    void echo_field_changes();

private:
    // A field change waiting to be echoed; a password's text is wiped once it has been told.
    struct Echo {
        dvx::com::DWORD field = 0;
        std::u16string text;
    };

    // The logon user interface's side of the tile: field changes the tile announces.
    struct CredentialEvents final : dvx::com::ICredentialProviderCredentialEvents {
        explicit CredentialEvents(TileFields& f) : fields(f) {}
        ~CredentialEvents();
        TileFields& fields;
        bool echo = true;
        std::deque<Echo> pending;  // changes to echo after the tile's call returns
        void drop_pending();
        dvx::com::HRESULT DVX_STDCALL QueryInterface(const dvx::com::IID& riid, void** ppv) override;
        dvx::com::ULONG DVX_STDCALL AddRef() override { return 2; }
        dvx::com::ULONG DVX_STDCALL Release() override { return 1; }
        dvx::com::HRESULT DVX_STDCALL SetFieldState(dvx::com::ICredentialProviderCredential*, dvx::com::DWORD f,
                                                    dvx::com::CREDENTIAL_PROVIDER_FIELD_STATE s) override;
        dvx::com::HRESULT DVX_STDCALL SetFieldInteractiveState(
            dvx::com::ICredentialProviderCredential*, dvx::com::DWORD f,
            dvx::com::CREDENTIAL_PROVIDER_FIELD_INTERACTIVE_STATE s) override;
        dvx::com::HRESULT DVX_STDCALL SetFieldString(dvx::com::ICredentialProviderCredential*, dvx::com::DWORD f,
                                                     dvx::com::PCWSTR text) override;
        dvx::com::HRESULT DVX_STDCALL SetFieldCheckbox(dvx::com::ICredentialProviderCredential*, dvx::com::DWORD f,
                                                       dvx::com::BOOL checked, dvx::com::PCWSTR label) override;
        dvx::com::HRESULT DVX_STDCALL SetFieldBitmap(dvx::com::ICredentialProviderCredential*, dvx::com::DWORD f,
                                                     dvx::com::HBITMAP) override;
        dvx::com::HRESULT DVX_STDCALL SetFieldComboBoxSelectedItem(dvx::com::ICredentialProviderCredential*,
                                                                   dvx::com::DWORD f, dvx::com::DWORD item) override;
        dvx::com::HRESULT DVX_STDCALL DeleteFieldComboBoxItem(dvx::com::ICredentialProviderCredential*,
                                                              dvx::com::DWORD f, dvx::com::DWORD item) override;
        dvx::com::HRESULT DVX_STDCALL AppendFieldComboBoxItem(dvx::com::ICredentialProviderCredential*,
                                                              dvx::com::DWORD f, dvx::com::PCWSTR item) override;
        dvx::com::HRESULT DVX_STDCALL SetFieldSubmitButton(dvx::com::ICredentialProviderCredential*,
                                                           dvx::com::DWORD f, dvx::com::DWORD beside) override;
        dvx::com::HRESULT DVX_STDCALL OnCreatingWindow(dvx::com::HWND* window) override;
        dvx::com::HRESULT known(dvx::com::DWORD f) const;
    };

    // Stands in for the provider events Windows passes to Advise; the product never calls it.
    struct ProviderEvents final : dvx::com::IUnknown {
        dvx::com::HRESULT DVX_STDCALL QueryInterface(const dvx::com::IID&, void** ppv) override;
        dvx::com::ULONG DVX_STDCALL AddRef() override { return 2; }
        dvx::com::ULONG DVX_STDCALL Release() override { return 1; }
        virtual dvx::com::HRESULT DVX_STDCALL CredentialsChanged(dvx::com::UINT_PTR) { return dvx::com::S_OK; }
    };

    LoadedModule module_;
    dvx::com::ICredentialProvider* provider_ = nullptr;
    dvx::com::ICredentialProviderCredential* tile_ = nullptr;
    bool provider_advised_ = false, tile_advised_ = false;
    CredentialEvents credential_events_;
    ProviderEvents provider_events_;
};

}  // namespace cpsim
