// MyCredential: the one tile the provider shows. It carries the field layout of the usage
// scenario, answers the logon user interface's questions about its fields, follows what the
// user types, rearranges its fields while selected (the logon tile's change page, the unlock's
// Dorvanix or Windows password), packs the credential on submit and reads Windows' verdict.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "module/com_interfaces.h"
#include "provider/field_tables.h"
#include "provider/tile_fields.h"

namespace dvx::provider {

class MyCredential final : public com::ICredentialProviderCredential {
public:
    MyCredential();

    // Copies the layout's descriptors (labels translated) and states, and fills the field strings.
    com::HRESULT Initialize(std::uint32_t scenario, std::span<const FieldDescriptor> descriptors,
                            std::span<const FieldState> states) noexcept;

    com::HRESULT DVX_STDCALL QueryInterface(const com::IID& riid, void** ppv) override;
    com::ULONG DVX_STDCALL AddRef() override;
    com::ULONG DVX_STDCALL Release() override;
    com::HRESULT DVX_STDCALL Advise(com::ICredentialProviderCredentialEvents* events) override;
    com::HRESULT DVX_STDCALL UnAdvise() override;
    com::HRESULT DVX_STDCALL SetSelected(com::BOOL* auto_logon) override;
    com::HRESULT DVX_STDCALL SetDeselected() override;
    com::HRESULT DVX_STDCALL GetFieldState(com::DWORD field, com::CREDENTIAL_PROVIDER_FIELD_STATE* state,
                                           com::CREDENTIAL_PROVIDER_FIELD_INTERACTIVE_STATE* interactive) override;
    com::HRESULT DVX_STDCALL GetStringValue(com::DWORD field, com::PWSTR* value) override;
    com::HRESULT DVX_STDCALL GetBitmapValue(com::DWORD field, com::HBITMAP* bitmap) override;
    com::HRESULT DVX_STDCALL GetCheckboxValue(com::DWORD field, com::BOOL* checked, com::PWSTR* label) override;
    com::HRESULT DVX_STDCALL GetSubmitButtonValue(com::DWORD field, com::DWORD* adjacent_to) override;
    com::HRESULT DVX_STDCALL GetComboBoxValueCount(com::DWORD field, com::DWORD* count, com::DWORD* selected) override;
    com::HRESULT DVX_STDCALL GetComboBoxValueAt(com::DWORD field, com::DWORD item, com::PWSTR* value) override;
    com::HRESULT DVX_STDCALL SetStringValue(com::DWORD field, com::PCWSTR value) override;
    com::HRESULT DVX_STDCALL SetCheckboxValue(com::DWORD field, com::BOOL checked) override;
    com::HRESULT DVX_STDCALL SetComboBoxSelectedValue(com::DWORD field, com::DWORD item) override;
    com::HRESULT DVX_STDCALL CommandLinkClicked(com::DWORD field) override;
    com::HRESULT DVX_STDCALL GetSerialization(com::CREDENTIAL_PROVIDER_GET_SERIALIZATION_RESPONSE* response,
                                              com::CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION* serialization,
                                              com::PWSTR* status_text,
                                              com::CREDENTIAL_PROVIDER_STATUS_ICON* icon) override;
    com::HRESULT DVX_STDCALL ReportResult(com::NTSTATUS status, com::NTSTATUS substatus, com::PWSTR* status_text,
                                          com::CREDENTIAL_PROVIDER_STATUS_ICON* icon) override;
    virtual ~MyCredential();

    // What tests and cpsim read back.
    std::uint32_t scenario() const { return scenario_; }
    std::uint32_t field_count() const { return field_count_; }
    com::BOOL remember() const { return remember_; }
    std::uint32_t auto_logon() const { return auto_logon_; }
    std::uint32_t stored_account_chosen() const { return stored_account_chosen_; }
    const FieldDescriptor& descriptor(std::uint32_t id) const { return descriptors_[id].d; }
    const std::u16string& label(std::uint32_t id) const { return descriptors_[id].label; }
    const FieldState& state(std::uint32_t id) const { return states_[id]; }

    // The logon-as dialog's choice, while the dialog serves this tile: the account's name and
    // password go into fields 3 and 4, and the password kept goes with that name.
    void take_account_from_dialog(const char16_t* user, const char16_t* password);

private:
    struct Descriptor {
        FieldDescriptor d{};
        std::u16string label;  // translated copy
    };

    // This tile's own field strings and marks.
    const char16_t* field_string(std::uint32_t id) const { return provider::field_string(fields_, id); }
    void set_field_string(std::uint32_t id, std::u16string_view text) { provider::set_field_string(fields_, id, text); }
    void wipe_field_string(std::uint32_t id) { provider::wipe_field_string(fields_, id); }
    std::uint32_t& edit_mark(std::uint32_t id) { return provider::edit_mark(fields_, id); }

    // Field changes, told to the logon user interface when it listens. The interface echoes a
    // change of an edit or password field back as SetStringValue: the caller sets that field's
    // edit mark first, so that the echo is known for the tile's own change.
    void set_string(std::uint32_t id, std::u16string_view text);
    void show(std::uint32_t id, com::CREDENTIAL_PROVIDER_FIELD_STATE state);
    void interactive(std::uint32_t id, com::CREDENTIAL_PROVIDER_FIELD_INTERACTIVE_STATE state);
    void submit_next_to(std::uint32_t button, std::uint32_t adjacent);
    void set_auto_logon(std::uint32_t value);
    bool is_type(std::uint32_t id, com::CREDENTIAL_PROVIDER_FIELD_TYPE type) const;

    void fill_logon_fields();
    void fill_change_fields();
    void fill_unlock_fields();
    void select_logon_page(const char16_t* default_user);
    void select_change_page();
    void select_unlock();
    void ask_after_reboot(com::BOOL* auto_logon);
    void take_stored_account(std::uint32_t index);
    void edit_user_name(std::uint32_t mark, std::u16string_view typed);
    void edit_password(std::uint32_t field, std::uint32_t mark);

    // Serialization helpers (serialization.cpp).
    struct Gathered;
    com::HRESULT gather_account(Gathered& g);
    com::HRESULT check_and_protect(Gathered& g);
    com::HRESULT check_unlock(Gathered& g);
    void remember_for_sync(Gathered& g);
    void authenticate_if_needed(Gathered& g);
    bool finger_matches(bool only_factor);
    com::HRESULT build_request(Gathered& g, com::CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION* out);
    com::HRESULT split_failed(const Gathered& g);
    void finish_serialization(Gathered& g, com::HRESULT hr);

    // Result handling helpers (report_result.cpp).
    struct Outcome;
    void describe_status(Outcome& o, com::PWSTR* status_text, com::CREDENTIAL_PROVIDER_STATUS_ICON* icon);
    void find_account(Outcome& o);
    void record_logon(Outcome& o);
    void record_success(Outcome& o);
    void handle_expiry(Outcome& o);
    void finish_change(Outcome& o);

    TileFields fields_;  // this tile's strings and marks
    std::uint32_t reference_count_ = 1;
    std::uint32_t scenario_ = 0;
    std::uint32_t field_count_ = 0;
    std::array<Descriptor, tile_field_count> descriptors_{};
    std::array<FieldState, tile_field_count> states_{};
    com::ICredentialProviderCredentialEvents* events_ = nullptr;
    com::BOOL remember_ = 0;
    std::uint32_t selected_item_ = 0;
    std::uint32_t stored_account_chosen_ = 0;
    std::uint32_t auto_logon_ = 0;
};

// Binds the dialogs' entries that reach into the tile (the credential fields, the kept secret).
void bind_tile_services();

// While one lives, the dialogs' entries that reach into a tile reach into this one (a dialog
// shown from one of its calls); with none, they change no tile.
class ServingTile {
public:
    explicit ServingTile(MyCredential& tile);
    ~ServingTile();
    ServingTile(const ServingTile&) = delete;
    ServingTile& operator=(const ServingTile&) = delete;

private:
    MyCredential* previous_;
};

// The kept secret (the Windows password of a stored account) goes with the account name the
// tile showed beside it when it was kept: it is only ever filled in for that name.
void keep_account_secret(std::u16string_view account, const char16_t* password);
// The kept secret when it was kept for this account name, else null.
const char16_t* kept_secret_for(std::u16string_view account);

}  // namespace dvx::provider
