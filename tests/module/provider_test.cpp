// The provider's scenario decisions and its descriptor tables.
#include "provider/provider.h"

#include "module/module_fixture.h"
#include "module/module_state.h"
#include "platform/com_memory.h"
#include "platform/host/machine.h"
#include "platform/host/registry_store.h"
#include "platform/registry.h"
#include "provider/usage_scenario.h"
#include "secdrv/secdrv_sim.h"
#include "sso/sso_store.h"

#include <vector>

namespace dvx::test {
namespace {

using namespace com;

constexpr std::uint32_t hklm = platform::hkey_local_machine;
constexpr const char* after_reboot = "Software\\Brenhold\\Credential Provider\\AfterReboot";

// A null label becomes an empty string, so the label comparison never dereferences null.
std::u16string label_of(CREDENTIAL_PROVIDER_FIELD_DESCRIPTOR* d) { return d->pszLabel ? d->pszLabel : u""; }

class ProviderTest : public ModuleTest {
protected:
    // Each test attaches the module and holds one provider; TearDown releases the provider before
    // the base fixture detaches.
    void SetUp() override {
        ModuleTest::SetUp();
        attach();
        provider_ = make_provider();
    }
    void TearDown() override {
        if (provider_) provider_->Release();
        ModuleTest::TearDown();
    }
    // Returns 99 when Usage Scenario is missing or is not 4 bytes, so a missing save matches no
    // tested scenario; only the low byte is read, which is enough for scenarios 0 to 6.
    std::uint32_t saved_scenario() {
        host::Machine::Registry::Value v;
        if (!host::machine().registry().get(hklm, after_reboot, "Usage Scenario", &v) || v.data.size() != 4) return 99;
        return v.data[0];
    }
    ICredentialProvider* provider_ = nullptr;
};

TEST_F(ProviderTest, ScenariosOutsideLogonUnlockAndChangeAreRefusedAfterBeingSaved) {
    struct Case {
        std::int32_t cpus;
        HRESULT expected;
        const char* log_name;
    };
    // Scenario 4 gets E_NOTIMPL and 0, 5 and 6 get E_INVALIDARG, but each number is written to
    // AfterReboot before the refusal; only 4 and 5 have a name logged.
    for (const Case c : {Case{0, E_INVALIDARG, nullptr}, Case{4, E_NOTIMPL, "CPUS_CREDUI"},
                         Case{5, E_INVALIDARG, "CPUS_PLAP"}, Case{6, E_INVALIDARG, nullptr}}) {
        EXPECT_EQ(c.expected, provider_->SetUsageScenario(static_cast<CREDENTIAL_PROVIDER_USAGE_SCENARIO>(c.cpus), 0))
            << c.cpus;
        EXPECT_EQ(static_cast<std::uint32_t>(c.cpus), saved_scenario());
        if (c.log_name) {
            EXPECT_TRUE(log_has(c.log_name));
        }
    }
}

// No security driver is installed here, so logon, unlock and change all answer E_NOTIMPL; the
// scenario is still recorded, and no tile exists at index 0.
TEST_F(ProviderTest, WithoutTheSecurityDriverEveryServedScenarioDeclines) {
    for (auto cpus : {CPUS_LOGON, CPUS_UNLOCK_WORKSTATION, CPUS_CHANGE_PASSWORD}) {
        EXPECT_EQ(E_NOTIMPL, provider_->SetUsageScenario(cpus, 0));
        EXPECT_EQ(static_cast<std::uint32_t>(cpus), provider::get_usage_scenario());
    }
    EXPECT_TRUE(log_has("Security driver is unavailable."));
    // 2 is the number of CPUS_UNLOCK_WORKSTATION.
    EXPECT_TRUE(log_has("Provider::SetUsageScenario(cpus: 2)"));
    ICredentialProviderCredential* tile = nullptr;
    EXPECT_EQ(E_INVALIDARG, provider_->GetCredentialAt(0, &tile));
}

TEST_F(ProviderTest, UnlockClearsTheAfterRebootFlag) {
    // The attach in SetUp was the first since boot, so the flag starts at 1; the unlock scenario
    // clears it and logs that the key already existed.
    ASSERT_EQ(1u, module::module_state().after_reboot_flag);
    provider_->SetUsageScenario(CPUS_UNLOCK_WORKSTATION, 0);
    EXPECT_EQ(0u, module::module_state().after_reboot_flag);
    EXPECT_TRUE(log_has("After reboot has been created before."));
}

TEST_F(ProviderTest, DescriptorsFollowTheSavedScenario) {
    struct Case {
        CREDENTIAL_PROVIDER_USAGE_SCENARIO cpus;
        DWORD count;
        DWORD index;
        CREDENTIAL_PROVIDER_FIELD_TYPE type;
        const char16_t* label;
    };
    // Logon has 18 fields, unlock and change have 9; each row checks one descriptor's id, type and
    // label, and the index equal to the count must be out of range.
    for (const Case c : {Case{CPUS_LOGON, 18, 9, CPFT_COMMAND_LINK, u"CommandLink"},
                         Case{CPUS_LOGON, 18, 17, CPFT_COMMAND_LINK, u"LinkOptions"},
                         Case{CPUS_UNLOCK_WORKSTATION, 9, 4, CPFT_PASSWORD_TEXT, u"Enter your Dorvanix\u00AE password"},
                         Case{CPUS_CHANGE_PASSWORD, 9, 8, CPFT_COMMAND_LINK, u"LinkOptions"}}) {
        provider_->SetUsageScenario(c.cpus, 0);
        DWORD count = 0;
        EXPECT_EQ(S_OK, provider_->GetFieldDescriptorCount(&count));
        EXPECT_EQ(c.count, count);
        CREDENTIAL_PROVIDER_FIELD_DESCRIPTOR* d = nullptr;
        ASSERT_EQ(S_OK, provider_->GetFieldDescriptorAt(c.index, &d));
        EXPECT_EQ(c.index, d->dwFieldID);
        EXPECT_EQ(c.type, d->cpft);
        EXPECT_EQ(std::u16string(c.label), label_of(d));
        EXPECT_TRUE(d->guidFieldType == GUID_NULL);
        // The descriptor and its label are task memory owned by the caller; freeing both lets the
        // final check find no task memory block left.
        platform::task_mem_free(d->pszLabel);
        platform::task_mem_free(d);
        EXPECT_EQ(E_INVALIDARG, provider_->GetFieldDescriptorAt(count, &d));
    }
    EXPECT_EQ(E_INVALIDARG, provider_->GetFieldDescriptorAt(0, nullptr));
    EXPECT_EQ(0u, host::task_memory_blocks());
}

TEST_F(ProviderTest, AlwaysOneTileWithoutAutomaticLogon) {
    // The outputs start at 7, so each one must actually be written: one tile, default index 0, no
    // automatic logon.
    DWORD count = 7, def = 7;
    BOOL autologon = 7;
    EXPECT_EQ(S_OK, provider_->GetCredentialCount(&count, &def, &autologon));
    EXPECT_EQ(1u, count);
    EXPECT_EQ(0u, def);
    EXPECT_EQ(0, autologon);
}

TEST_F(ProviderTest, DamagedScenarioIsRecoveredFromTheRegistry) {
    provider_->SetUsageScenario(CPUS_CHANGE_PASSWORD, 0);
    // 0xDEAD (57005) is no valid scenario, so get_usage_scenario logs it and falls back on the
    // Usage Scenario saved in the registry, 3 from the change-password call above.
    provider::poke_usage_scenario(0xDEAD);
    EXPECT_EQ(3u, provider::get_usage_scenario());
    EXPECT_TRUE(log_has("Invalid usage scenario: 57005 (0xDEAD)"));
    EXPECT_TRUE(log_has("** Memory may be corrupted. Please report this to the developer."));
}

TEST_F(ProviderTest, ProviderAnswersOnlyItsInterfaces) {
    // p starts non-null so the refusal can be seen to clear it; IUnknown is answered, while
    // serialization and advise calls are not implemented.
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(E_NOINTERFACE, provider_->QueryInterface(IID_IClassFactory, &p));
    EXPECT_EQ(nullptr, p);
    EXPECT_EQ(S_OK, provider_->QueryInterface(IID_IUnknown, &p));
    static_cast<IUnknown*>(p)->Release();
    EXPECT_EQ(E_NOTIMPL, provider_->SetSerialization(nullptr));
    EXPECT_EQ(E_NOTIMPL, provider_->Advise(nullptr, 0));
    EXPECT_EQ(E_NOTIMPL, provider_->UnAdvise());
    EXPECT_TRUE(log_has("Provider::UnAddvise()"));
}

}  // namespace
}  // namespace dvx::test

namespace dvx::test {
namespace {

// With the security driver in place the provider follows the pre-boot user's policies and the
// machine values. A scenario that passes every check gets the one tile.
class ProviderPolicyTest : public ProviderTest {
protected:
    // Loads the current store first, so the new account is added to those already remembered
    // before the blob is saved back.
    void remember(const char16_t* user, const char16_t* password) {
        std::vector<std::uint8_t> blob(sso::sso_blob_size);
        sso::load_sso_data(blob.data(), sso::sso_blob_size);
        sso::update_gina_data(blob.data(), sso::sso_blob_size, user, password, u"", 1, 1);
        ASSERT_EQ(0u, sso::save_sso_data(blob.data(), sso::sso_blob_size));
    }
};

// Each row installs the driver for an edition with the given user policy byte and policy word, and
// sets DisableSSO and the session user; a row with a log line expects E_NOTIMPL and that line, a
// row without one expects S_OK and a tile at index 0.
TEST_F(ProviderPolicyTest, PoliciesDecideWhichScenariosAreServed) {
    struct Case {
        const char* edition;
        std::uint32_t user_policy_byte;
        std::uint32_t policy_word;
        std::uint32_t disable_sso;
        bool session_in_store;
        CREDENTIAL_PROVIDER_USAGE_SCENARIO cpus;
        const char* line;
    };
    // On Software, policy byte 0x00 declines logon but serves change; 0x40 serves logon unless
    // DisableSSO is 1; unlock with 0x40 needs the session user in the store there but not on
    // Bastion; E-Tessera declines unlock when bit 11 of the policy word is set.
    const Case cases[] = {
        {"Unknown", 0x40, 0, 0, false, CPUS_LOGON, "Unknown platform. Default Credential Provider is used."},
        {"Software", 0x00, 0, 0, false, CPUS_LOGON, "Manual logon. Fall back the the default logon"},
        {"Software", 0x00, 0, 0, false, CPUS_CHANGE_PASSWORD, nullptr},
        {"Software", 0x40, 0, 1, false, CPUS_LOGON, "Machine policy: Disable single sign on."},
        {"Software", 0x40, 0, 0, false, CPUS_LOGON, nullptr},
        {"Software", 0x00, 0, 0, false, CPUS_UNLOCK_WORKSTATION, "Screen lock is disabled. Use the default unlock."},
        {"Software", 0x40, 0, 0, false, CPUS_UNLOCK_WORKSTATION, "Uses the default lock screen."},
        {"Software", 0x40, 0, 0, true, CPUS_UNLOCK_WORKSTATION, nullptr},
        {"Bastion", 0x40, 0, 0, false, CPUS_UNLOCK_WORKSTATION, nullptr},
        {"E-Tessera", 0x40, 1u << 11, 0, false, CPUS_UNLOCK_WORKSTATION,
         "Screen lock is disabled. Use the default unlock."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.edition) + " " + (c.line ? c.line : "offered"));
        auto config = sim::secdrv::demo_config(c.edition);
        config.policy_word0 = c.user_policy_byte;
        config.policy_word1 = c.policy_word;
        auto driver = sim::secdrv::install(config);
        host::machine().registry().set_dword(hklm, "Software\\Brenhold\\Credential Provider", "DisableSSO",
                                             c.disable_sso);
        host::machine().set_session_user(c.session_in_store ? u"bob" : u"", c.session_in_store ? u"DVX-PC" : u"");
        if (c.session_in_store) remember(u"bob", u"pw");
        // Only log text written after this offset is searched, so a line left by an earlier row
        // cannot satisfy this one.
        const auto before = log_text().size();
        if (c.line) {
            EXPECT_EQ(E_NOTIMPL, provider_->SetUsageScenario(c.cpus, 0));
            EXPECT_NE(std::string::npos, log_text().find(c.line, before));
        } else {
            EXPECT_EQ(S_OK, provider_->SetUsageScenario(c.cpus, 0));
            ICredentialProviderCredential* tile = nullptr;
            ASSERT_EQ(S_OK, provider_->GetCredentialAt(0, &tile));
            ASSERT_NE(nullptr, tile);
            tile->Release();
        }
        // Process state is reset and the device removed before the next row installs its own; the
        // driver must then report no open handle or live process id.
        module::reset_process_state();
        host::machine().unregister_device(sim::secdrv::device_name);
        EXPECT_EQ(0u, driver->open_handles());
        EXPECT_EQ(0u, driver->live_pids());
    }
}

}  // namespace
}  // namespace dvx::test
