// A fresh simulated machine (computer PC1) with the "Software" security driver (pre-boot user
// alice, password Secret12), debug logging on, the module's process state cleared, and a
// provider whose tile is reached through its COM interface, with an events sink that records
// what the tile tells the logon user interface and, as that interface does, echoes the tile's
// changes of its edit and password fields back to it after each call.
#pragma once
#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "diag/log.h"
#include "logon/logon_flags.h"
#include "module/module_state.h"
#include "platform/com_memory.h"
#include "platform/host/machine.h"
#include "platform/host/registry_store.h"
#include "platform/host/ui_model.h"
#include "platform/registry.h"
#include "module/com_interfaces.h"
#include "provider/field_tables.h"
#include "provider/provider.h"
#include "provider/tile_fields.h"
#include "provider/usage_scenario.h"
#include "secdrv/secdrv_sim.h"
#include "sso/sso_store.h"

namespace tile_test {

using namespace dvx::com;
namespace sim = dvx::sim::secdrv;
using dvx::platform::hkey_local_machine;
// Registry path under HKEY_LOCAL_MACHINE where provider_value_exists looks for values such as
// AutoLogon.
inline constexpr const char* provider_key = "Software\\Brenhold\\Credential Provider";

// Records the tile's calls. A SetFieldString on an edit or password field is echoed back as
// SetStringValue once the tile's call has returned (tell_echoes), unless echo is off.
class Events final : public ICredentialProviderCredentialEvents {
public:
    // Holds the last state set for each field id; a later call for the same field overwrites it,
    // so tests see only the final state.
    std::map<DWORD, CREDENTIAL_PROVIDER_FIELD_STATE> states;
    std::map<DWORD, CREDENTIAL_PROVIDER_FIELD_INTERACTIVE_STATE> interactive;
    std::map<DWORD, std::u16string> strings;
    // Stays 0xFFFF until the tile calls SetFieldSubmitButton, so a test can tell an unset
    // adjacency from a real field id.
    DWORD submit_adjacent = 0xFFFF;
    // Starts at 1, and Release never deletes, because the sink is a fixture member that outlives
    // every tile advised of it.
    ULONG refs = 1;
    bool echo = true;

    struct Echo {
        ICredentialProviderCredential* tile;
        DWORD field;
        std::u16string text;
    };
    // Field changes waiting to be told back to the tile, oldest first. SetFieldString fills it and
    // tell_echoes drains it.
    std::deque<Echo> echoes;

    // Looks the field up in the descriptors of the module's current scenario. An id missing from
    // that layout counts as not text, so it is never echoed.
    static bool is_text_field(DWORD f) {
        for (const auto& d : dvx::provider::field_descriptors(dvx::provider::get_usage_scenario()))
            if (d.id == f) return d.type == CPFT_EDIT_TEXT || d.type == CPFT_PASSWORD_TEXT;
        return false;
    }
    // The echoes of the last call, in order, and those of the calls they make.
    void tell_echoes() {
        // Each echo calls SetStringValue on the tile that sent the change, which may send further
        // changes and queue more echoes; the loop takes those too. It stops after 64 and then
        // asserts the queue is empty, so a tile and sink that keep answering each other fail the
        // test instead of looping forever.
        for (int n = 0; !echoes.empty() && n < 64; ++n) {
            Echo e = std::move(echoes.front());
            echoes.pop_front();
            e.tile->SetStringValue(e.field, e.text.c_str());
            // The echo's copy of the text is zeroed before it is freed, so an echoed password
            // leaves no readable copy in released memory.
            std::fill(e.text.begin(), e.text.end(), u'\0');
        }
        ASSERT_TRUE(echoes.empty()) << "the tile and the screen go on answering each other";
    }

    HRESULT DVX_STDCALL QueryInterface(const IID&, void** ppv) override {
        if (ppv) *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG DVX_STDCALL AddRef() override { return ++refs; }
    ULONG DVX_STDCALL Release() override { return --refs; }
    HRESULT DVX_STDCALL SetFieldState(ICredentialProviderCredential*, DWORD f,
                                      CREDENTIAL_PROVIDER_FIELD_STATE s) override {
        states[f] = s;
        return S_OK;
    }
    HRESULT DVX_STDCALL SetFieldInteractiveState(ICredentialProviderCredential*, DWORD f,
                                                 CREDENTIAL_PROVIDER_FIELD_INTERACTIVE_STATE s) override {
        interactive[f] = s;
        return S_OK;
    }
    HRESULT DVX_STDCALL SetFieldString(ICredentialProviderCredential* tile, DWORD f, PCWSTR text) override {
        // A null text is recorded as empty. The stored string is what tests read back as what the
        // screen shows.
        strings[f] = text ? text : u"";
        // Only edit and password fields are echoed, the ones a user can type into.
        if (echo && tile && is_text_field(f)) echoes.push_back(Echo{tile, f, strings[f]});
        return S_OK;
    }
    HRESULT DVX_STDCALL SetFieldCheckbox(ICredentialProviderCredential*, DWORD, BOOL, PCWSTR) override { return S_OK; }
    HRESULT DVX_STDCALL SetFieldBitmap(ICredentialProviderCredential*, DWORD, HBITMAP) override { return S_OK; }
    HRESULT DVX_STDCALL SetFieldComboBoxSelectedItem(ICredentialProviderCredential*, DWORD, DWORD) override {
        return S_OK;
    }
    HRESULT DVX_STDCALL DeleteFieldComboBoxItem(ICredentialProviderCredential*, DWORD, DWORD) override { return S_OK; }
    HRESULT DVX_STDCALL AppendFieldComboBoxItem(ICredentialProviderCredential*, DWORD, PCWSTR) override { return S_OK; }
    HRESULT DVX_STDCALL SetFieldSubmitButton(ICredentialProviderCredential*, DWORD, DWORD adjacent) override {
        submit_adjacent = adjacent;
        return S_OK;
    }
    HRESULT DVX_STDCALL OnCreatingWindow(HWND* w) override {
        if (w) *w = nullptr;
        return S_OK;
    }
};

// Stands between a test and the tile as the logon user interface does: each call is passed on,
// then the echoes of the field changes the tile made during it are told to the tile.
class EchoingTile final : public ICredentialProviderCredential {
public:
    // Takes over the one reference GetCredentialAt handed out; refs_ starts at 1 for the caller
    // that creates the wrapper.
    EchoingTile(ICredentialProviderCredential* tile, Events& events) : tile_(tile), events_(events) {}

    HRESULT DVX_STDCALL QueryInterface(const IID& riid, void** ppv) override { return tile_->QueryInterface(riid, ppv); }
    ULONG DVX_STDCALL AddRef() override { return ++refs_; }
    // When the last reference goes, the wrapped tile gets its single Release and the wrapper
    // deletes itself. An extra AddRef by a test therefore keeps both alive across a later offer.
    ULONG DVX_STDCALL Release() override {
        const ULONG n = --refs_;
        if (n == 0) {
            tile_->Release();
            delete this;
        }
        return n;
    }
    // The sink is passed straight through, so the tile's change calls reach Events directly and
    // are queued there.
    HRESULT DVX_STDCALL Advise(ICredentialProviderCredentialEvents* e) override { return tile_->Advise(e); }
    HRESULT DVX_STDCALL UnAdvise() override { return tile_->UnAdvise(); }
    // Calls that can make the tile change its fields go through echoed; plain getters are
    // forwarded without it.
    HRESULT DVX_STDCALL SetSelected(BOOL* a) override { return echoed(tile_->SetSelected(a)); }
    HRESULT DVX_STDCALL SetDeselected() override { return echoed(tile_->SetDeselected()); }
    HRESULT DVX_STDCALL GetFieldState(DWORD f, CREDENTIAL_PROVIDER_FIELD_STATE* s,
                                      CREDENTIAL_PROVIDER_FIELD_INTERACTIVE_STATE* i) override {
        return tile_->GetFieldState(f, s, i);
    }
    HRESULT DVX_STDCALL GetStringValue(DWORD f, PWSTR* v) override { return tile_->GetStringValue(f, v); }
    HRESULT DVX_STDCALL GetBitmapValue(DWORD f, HBITMAP* b) override { return tile_->GetBitmapValue(f, b); }
    HRESULT DVX_STDCALL GetCheckboxValue(DWORD f, BOOL* c, PWSTR* l) override { return tile_->GetCheckboxValue(f, c, l); }
    HRESULT DVX_STDCALL GetSubmitButtonValue(DWORD f, DWORD* a) override { return tile_->GetSubmitButtonValue(f, a); }
    HRESULT DVX_STDCALL GetComboBoxValueCount(DWORD f, DWORD* c, DWORD* s) override {
        return echoed(tile_->GetComboBoxValueCount(f, c, s));
    }
    HRESULT DVX_STDCALL GetComboBoxValueAt(DWORD f, DWORD i, PWSTR* v) override { return tile_->GetComboBoxValueAt(f, i, v); }
    HRESULT DVX_STDCALL SetStringValue(DWORD f, PCWSTR v) override { return echoed(tile_->SetStringValue(f, v)); }
    HRESULT DVX_STDCALL SetCheckboxValue(DWORD f, BOOL c) override { return echoed(tile_->SetCheckboxValue(f, c)); }
    HRESULT DVX_STDCALL SetComboBoxSelectedValue(DWORD f, DWORD i) override {
        return echoed(tile_->SetComboBoxSelectedValue(f, i));
    }
    HRESULT DVX_STDCALL CommandLinkClicked(DWORD f) override { return echoed(tile_->CommandLinkClicked(f)); }
    HRESULT DVX_STDCALL GetSerialization(CREDENTIAL_PROVIDER_GET_SERIALIZATION_RESPONSE* r,
                                         CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION* s, PWSTR* t,
                                         CREDENTIAL_PROVIDER_STATUS_ICON* i) override {
        return echoed(tile_->GetSerialization(r, s, t, i));
    }
    HRESULT DVX_STDCALL ReportResult(NTSTATUS s, NTSTATUS sub, PWSTR* t, CREDENTIAL_PROVIDER_STATUS_ICON* i) override {
        return echoed(tile_->ReportResult(s, sub, t, i));
    }

private:
    // The wrapped call has already returned when this runs, so its echoes are told after it, in
    // order, and its own result is returned unchanged.
    HRESULT echoed(HRESULT hr) {
        events_.tell_echoes();
        return hr;
    }
    ICredentialProviderCredential* tile_;
    Events& events_;
    ULONG refs_ = 1;
};

// A serialization handed out by the tile, freed (and wiped) when the test is done with it.
struct Serialized {
    // These defaults stand until serialize overwrites them. If the call is never made, hr stays
    // E_FAIL and the response says no credential.
    CREDENTIAL_PROVIDER_GET_SERIALIZATION_RESPONSE response = CPGSR_NO_CREDENTIAL_FINISHED;
    CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION s{};
    HRESULT hr = E_FAIL;
    Serialized() = default;
    // Not copyable, so exactly one destructor zeroes and frees the buffer.
    Serialized(const Serialized&) = delete;
    ~Serialized() {
        if (s.rgbSerialization) {
            // Zeroed before the free so the packed password does not stay in released task memory.
            std::fill_n(s.rgbSerialization, s.cbSerialization, std::uint8_t{0});
            dvx::platform::task_mem_free(s.rgbSerialization);
        }
    }
};

class TileTest : public ::testing::Test {
protected:
    // The machine is installed first because the registry, the log and the UI model live in it.
    // The Debug value turns on the logging that log_text reads. The driver and provider are made
    // last, on that clean state.
    void SetUp() override {
        dvx::host::MachineConfig machine;
        machine.computer_name = "PC1";
        dvx::host::install_machine(machine);
        dvx::host::reset_ui_model();
        dvx::module::reset_process_state();
        registry().set_dword(hkey_local_machine, "Software\\Brenhold", "Debug", 1);
        drv = sim::install(config());
        provider = new dvx::provider::MyProvider();
    }
    // Undoes SetUp in reverse order: the tile and provider are released before the process state
    // is cleared and the driver and machine are removed.
    void TearDown() override {
        if (tile) tile->Release();
        tile = nullptr;
        if (provider) provider->Release();
        dvx::module::reset_process_state();
        drv.reset();
        dvx::host::uninstall_machine();
    }
    // Virtual so a derived fixture can start the driver with another configuration.
    virtual sim::Config config() const { return sim::demo_config("Software", "alice", "Secret12"); }

    // Offers the tile for a scenario and advises it of the events sink.
    void offer(CREDENTIAL_PROVIDER_USAGE_SCENARIO cpus) {
        // Releases the previous tile first; with no extra reference held, that also frees the
        // wrapped tile.
        if (tile) tile->Release();
        tile = nullptr;
        // Prints the log on failure to show why the provider refused the scenario.
        ASSERT_EQ(S_OK, provider->SetUsageScenario(cpus, 0)) << log_text();
        ASSERT_EQ(S_OK, provider->GetCredentialAt(0, &tile));
        tile = new EchoingTile(tile, events);
        ASSERT_EQ(S_OK, tile->Advise(&events));
    }
    // Offers the tile when the provider serves the scenario (a fault may keep it from doing so).
    bool offer_if_served(CREDENTIAL_PROVIDER_USAGE_SCENARIO cpus) {
        if (tile) tile->Release();
        tile = nullptr;
        // Returns false without asserting when the provider refuses, leaving tile null.
        if (provider->SetUsageScenario(cpus, 0) != S_OK) return false;
        if (provider->GetCredentialAt(0, &tile) != S_OK) return false;
        tile = new EchoingTile(tile, events);
        tile->Advise(&events);
        return true;
    }
    // On "Software" the unlock is served only when the session's user is in the SSO store.
    void unlock_ready() {
        dvx::host::machine().set_session_user(u"alice", u"PC1");
        remember(u"alice", u"Win-pass1");
    }
    BOOL select() {
        // Starts at 2, which is neither TRUE nor FALSE, so a caller can tell whether SetSelected
        // wrote the value.
        BOOL auto_logon = 2;
        EXPECT_EQ(S_OK, tile->SetSelected(&auto_logon));
        return auto_logon;
    }
    // Goes through the wrapper, so the echoes of any field changes the tile makes in answer are
    // told before this returns.
    void type(DWORD field, const char16_t* text) { EXPECT_EQ(S_OK, tile->SetStringValue(field, text)); }
    std::u16string string_value(DWORD field) {
        PWSTR value = nullptr;
        // "<E>" marks a refused read, so a field missing from the layout compares unequal to any
        // real text.
        if (tile->GetStringValue(field, &value) != S_OK) return u"<E>";
        std::u16string out = value;
        // The tile hands out task memory, so the copy is freed here.
        dvx::platform::task_mem_free(value);
        return out;
    }
    void serialize(Serialized& out) {
        PWSTR text = nullptr;
        CREDENTIAL_PROVIDER_STATUS_ICON icon = CPSI_NONE;
        // The status text and icon are not kept; only hr, the response and the serialization are.
        out.hr = tile->GetSerialization(&out.response, &out.s, &text, &icon);
    }
    void remember(const char16_t* user, const char16_t* password, const char16_t* domain = u"") {
        // Loads the current store, adds the account and saves it back. The load's result is
        // ignored, so the first account remembered starts from whatever the load leaves in the
        // blob.
        std::vector<std::uint8_t> blob(dvx::sso::sso_blob_size);
        dvx::sso::load_sso_data(blob.data(), dvx::sso::sso_blob_size);
        // Each account gets a larger use counter than the one before, so the last one remembered
        // counts as the newest.
        ++last_use_;
        dvx::sso::update_gina_data(blob.data(), dvx::sso::sso_blob_size, user, password, domain, last_use_, 1);
        ASSERT_EQ(0u, dvx::sso::save_sso_data(blob.data(), dvx::sso::sso_blob_size));
    }

    dvx::host::Machine::Registry& registry() { return dvx::host::machine().registry(); }
    dvx::logon::LogonFlags& flags() { return dvx::logon::logon_flags(); }
    std::string log_text() const {
        // Maps the log path to the simulated machine's host file and reads it whole, in binary so
        // nothing is translated.
        std::ifstream f(dvx::host::machine().host_path(dvx::diag::log_file_path()), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    }
    bool log_has(const std::string& text) const { return log_text().find(text) != std::string::npos; }
    bool provider_value_exists(const char* name) {
        dvx::host::Machine::Registry::Value v;
        return registry().get(hkey_local_machine, provider_key, name, &v);
    }

    // The last use number handed out by remember.
    std::uint32_t last_use_ = 0;
    std::shared_ptr<sim::SecurityDriver> drv;
    dvx::provider::MyProvider* provider = nullptr;
    ICredentialProviderCredential* tile = nullptr;
    // The one sink every tile in a test is advised of; its maps collect calls from all tiles
    // together.
    Events events;
};

}  // namespace tile_test
