// A fresh simulated machine (computer PC1) with the "Software" security driver (pre-boot user
// alice, password Secret12), debug logging on, the module's process state cleared, and a
// provider whose tile is reached through its COM interface, with an events sink that records
// what the tile tells the logon user interface.
#pragma once
#include <gtest/gtest.h>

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
#include "provider/provider.h"
#include "provider/tile_fields.h"
#include "secdrv/secdrv_sim.h"
#include "sso/sso_store.h"

namespace tile_test {

using namespace dvx::com;
namespace sim = dvx::sim::secdrv;
using dvx::platform::hkey_local_machine;
inline constexpr const char* provider_key = "Software\\Brenhold\\Credential Provider";

// Records the tile's calls; SetFieldString is not echoed back as SetStringValue.
class Events final : public ICredentialProviderCredentialEvents {
public:
    std::map<DWORD, CREDENTIAL_PROVIDER_FIELD_STATE> states;
    std::map<DWORD, CREDENTIAL_PROVIDER_FIELD_INTERACTIVE_STATE> interactive;
    std::map<DWORD, std::u16string> strings;
    DWORD submit_adjacent = 0xFFFF;
    ULONG refs = 1;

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
    HRESULT DVX_STDCALL SetFieldString(ICredentialProviderCredential*, DWORD f, PCWSTR text) override {
        strings[f] = text ? text : u"";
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

// A serialization handed out by the tile, freed (and wiped) when the test is done with it.
struct Serialized {
    CREDENTIAL_PROVIDER_GET_SERIALIZATION_RESPONSE response = CPGSR_NO_CREDENTIAL_FINISHED;
    CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION s{};
    HRESULT hr = E_FAIL;
    Serialized() = default;
    Serialized(const Serialized&) = delete;
    ~Serialized() {
        if (s.rgbSerialization) {
            std::fill_n(s.rgbSerialization, s.cbSerialization, std::uint8_t{0});
            dvx::platform::task_mem_free(s.rgbSerialization);
        }
    }
};

class TileTest : public ::testing::Test {
protected:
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
    void TearDown() override {
        if (tile) tile->Release();
        tile = nullptr;
        if (provider) provider->Release();
        dvx::module::reset_process_state();
        drv.reset();
        dvx::host::uninstall_machine();
    }
    virtual sim::Config config() const { return sim::demo_config("Software", "alice", "Secret12"); }

    // Offers the tile for a scenario and advises it of the events sink.
    void offer(CREDENTIAL_PROVIDER_USAGE_SCENARIO cpus) {
        if (tile) tile->Release();
        tile = nullptr;
        ASSERT_EQ(S_OK, provider->SetUsageScenario(cpus, 0)) << log_text();
        ASSERT_EQ(S_OK, provider->GetCredentialAt(0, &tile));
        ASSERT_EQ(S_OK, tile->Advise(&events));
    }
    // Offers the tile when the provider serves the scenario (a fault may keep it from doing so).
    bool offer_if_served(CREDENTIAL_PROVIDER_USAGE_SCENARIO cpus) {
        if (tile) tile->Release();
        tile = nullptr;
        if (provider->SetUsageScenario(cpus, 0) != S_OK) return false;
        if (provider->GetCredentialAt(0, &tile) != S_OK) return false;
        tile->Advise(&events);
        return true;
    }
    // On "Software" the unlock is served only when the session's user is in the SSO store.
    void unlock_ready() {
        dvx::host::machine().set_session_user(u"alice", u"PC1");
        remember(u"alice", u"Win-pass1");
    }
    BOOL select() {
        BOOL auto_logon = 2;
        EXPECT_EQ(S_OK, tile->SetSelected(&auto_logon));
        return auto_logon;
    }
    void type(DWORD field, const char16_t* text) { EXPECT_EQ(S_OK, tile->SetStringValue(field, text)); }
    std::u16string string_value(DWORD field) {
        PWSTR value = nullptr;
        if (tile->GetStringValue(field, &value) != S_OK) return u"<E>";
        std::u16string out = value;
        dvx::platform::task_mem_free(value);
        return out;
    }
    void serialize(Serialized& out) {
        PWSTR text = nullptr;
        CREDENTIAL_PROVIDER_STATUS_ICON icon = CPSI_NONE;
        out.hr = tile->GetSerialization(&out.response, &out.s, &text, &icon);
    }
    void remember(const char16_t* user, const char16_t* password, const char16_t* domain = u"") {
        std::vector<std::uint8_t> blob(dvx::sso::sso_blob_size);
        dvx::sso::load_sso_data(blob.data(), dvx::sso::sso_blob_size);
        ++last_use_;
        dvx::sso::update_gina_data(blob.data(), dvx::sso::sso_blob_size, user, password, domain, last_use_, 1);
        ASSERT_EQ(0u, dvx::sso::save_sso_data(blob.data(), dvx::sso::sso_blob_size));
    }

    dvx::host::Machine::Registry& registry() { return dvx::host::machine().registry(); }
    dvx::logon::LogonFlags& flags() { return dvx::logon::logon_flags(); }
    std::string log_text() const {
        std::ifstream f(dvx::host::machine().host_path(dvx::diag::log_file_path()), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    }
    bool log_has(const std::string& text) const { return log_text().find(text) != std::string::npos; }
    bool provider_value_exists(const char* name) {
        dvx::host::Machine::Registry::Value v;
        return registry().get(hkey_local_machine, provider_key, name, &v);
    }

    std::uint32_t last_use_ = 0;
    std::shared_ptr<sim::SecurityDriver> drv;
    dvx::provider::MyProvider* provider = nullptr;
    ICredentialProviderCredential* tile = nullptr;
    Events events;
};

}  // namespace tile_test
