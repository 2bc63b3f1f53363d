// What process attach prepares and process detach clears.
#include "logon/logon_ui.h"
#include "module/entry_point.h"
#include "module/module_fixture.h"
#include "module/module_state.h"
#include "platform/host/machine.h"
#include "platform/host/registry_store.h"
#include "platform/host/ui_model.h"
#include "platform/registry.h"

namespace dvx::test {
namespace {

constexpr std::uint32_t hklm = platform::hkey_local_machine;
// Attach creates this key; later loads use its presence to tell that the module has already loaded
// since the last boot.
constexpr const char* after_reboot = "Software\\Brenhold\\Credential Provider\\AfterReboot";

class AttachDetachTest : public ModuleTest {};

// The first attach after boot sets the flag to 1 and creates the AfterReboot key.
TEST_F(AttachDetachTest, FirstLoadSinceBootIsAfterRebootLaterLoadsAreNot) {
    attach();
    EXPECT_EQ(1u, module::module_state().after_reboot_flag);
    EXPECT_TRUE(log_has("After reboot"));
    EXPECT_TRUE(log_has("Dll process attached."));
    EXPECT_TRUE(host::machine().registry().key_exists(hklm, after_reboot));
    // Another process saved its scenario meanwhile; a later load finds the key and clears it.
    host::machine().registry().set_dword(hklm, after_reboot, "Usage Scenario", 2);
    // Resetting process state and switching to process 5000 makes the next attach act as a new
    // process loading the module; it finds the key, so the flag stays 0 and the saved Usage
    // Scenario is deleted.
    module::reset_process_state();
    host::machine().set_process(5000, 5001);
    attach();
    EXPECT_EQ(0u, module::module_state().after_reboot_flag);
    EXPECT_TRUE(log_has("P:5000  NOT After reboot"));
    host::Machine::Registry::Value v;
    EXPECT_FALSE(host::machine().registry().get(hklm, after_reboot, "Usage Scenario", &v));

    // The reboot drops the key, so the next attach sees a first load again and sets the flag to 1.
    host::machine().reboot();
    module::reset_process_state();
    attach();
    EXPECT_EQ(1u, module::module_state().after_reboot_flag);
}

TEST_F(AttachDetachTest, DetachClearsScenarioValuesAndPointsLogonUiHere) {
    attach();
    auto& reg = host::machine().registry();
    reg.set_dword(hklm, after_reboot, "Usage Scenario", 1);
    reg.set_dword(hklm, "Software\\Brenhold\\Credential Provider", "Usage Scenario", 1);
    // Detach deletes Usage Scenario from both the AfterReboot key and the provider key, and writes
    // the provider's class id as REG_SZ LastLoggedOnProvider under LogonUI.
    detach();
    host::Machine::Registry::Value v;
    EXPECT_FALSE(reg.get(hklm, after_reboot, "Usage Scenario", &v));
    EXPECT_FALSE(reg.get(hklm, "Software\\Brenhold\\Credential Provider", "Usage Scenario", &v));
    ASSERT_TRUE(reg.get(hklm, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Authentication\\LogonUI",
                        "LastLoggedOnProvider", &v));
    EXPECT_EQ(platform::reg_sz, v.type);
    const std::string text(reinterpret_cast<const char*>(v.data.data()), v.data.size());
    // The stored string includes its terminating NUL, which is why '\0' is appended to the
    // expected text.
    EXPECT_EQ(std::string("{5B1E7C42-3A9D-4F60-8E21-C7D40A9B6F13}") + '\0', text);
    EXPECT_TRUE(log_has("Set this Credential Provider as the last logged on Provider."));
}

TEST_F(AttachDetachTest, EntryPointAnswersTrueForEveryReasonAndRecordsTheHandle) {
    // Reasons 2 and 3 are thread attach and thread detach, as the log lines confirm; 7 is neither
    // and still returns 1; the instance handle is recorded without any process attach.
    for (std::uint32_t reason : {2u, 3u, 7u}) EXPECT_EQ(1, module::dll_entry(instance_, reason));
    EXPECT_EQ(instance_, module::module_state().instance);
    EXPECT_TRUE(log_has("Dll thread attached."));
    EXPECT_TRUE(log_has("Dll thread detached."));
}

// The logon code asks again after the user's Cancel on the token editions; a password prompt
// whose window cannot be created must not pass for that Cancel, or the unlock asks for ever.
TEST_F(AttachDetachTest, APromptThatCannotBeShownIsNotTheUsersCancel) {
    attach();
    char typed[64] = {'x'};
    // Marking template 103 missing means the password dialog cannot be created; the prompt must
    // return 0 and clear the first byte of the caller's buffer, which starts as 'x'.
    host::ui_model().missing_templates = {103};
    EXPECT_EQ(logon::logon_ui().prompt_password("Windows password:", typed, sizeof typed), 0);
    EXPECT_EQ(typed[0], '\0');
    EXPECT_TRUE(log_has("Dialog 103 cannot be created."));
}

}  // namespace
}  // namespace dvx::test
