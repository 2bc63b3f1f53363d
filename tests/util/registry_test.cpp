// Registry access: one open, one operation, one close; the Windows result as the last registry
// error; the exported C entry points.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "diag/log.h"
#include "platform/host/machine.h"
#include "platform/host/registry_store.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "test_log_file.h"
#include "util/registry.h"
#include "util/registry_exports.h"

using namespace dvx;
using dvx::platform::hkey_current_user;
using dvx::platform::hkey_local_machine;

namespace {

// Every test reads and writes below this key of hkey_local_machine, and SetUp seeds it with
// DisableSSO = 1 and DefaultUser = DOM\\ann.
constexpr const char* key_provider = "Software\\Brenhold\\Credential Provider";

class Registry : public ::testing::Test {
protected:
    void SetUp() override {
        host::install_machine();
        diag::log_reset();
        registry().set_dword(hkey_local_machine, key_provider, "DisableSSO", 1);
        registry().set_string(hkey_local_machine, key_provider, "DefaultUser", "DOM\\ann");
    }
    void TearDown() override {
        // Every registry call must close the keys it opened, so a handle that any test leaves open
        // shows up here as a nonzero count.
        EXPECT_EQ(0u, host::open_registry_keys());
        diag::log_reset();
        host::uninstall_machine();
    }
    host::Machine::Registry& registry() { return host::machine().registry(); }
};

TEST_F(Registry, ReadsAValueIntoTheBuffer) {
    std::uint32_t v = 0;
    // The name is spelled in lower case while SetUp wrote DisableSSO, so the lookup matches names
    // without regard to case.
    EXPECT_EQ(0u, util::reg_query_entry_value(hkey_local_machine, key_provider, "disablesso", &v, sizeof v));
    EXPECT_EQ(1u, v);
    EXPECT_EQ(0u, util::last_registry_error());
}

TEST_F(Registry, MissingKeysValuesAndSmallBuffersLeaveTheBufferUntouched) {
    struct Case {
        const char* key;
        const char* name;
        std::uint32_t size;
        std::uint32_t want;
    };
    // The third case asks for 4 bytes while DefaultUser needs 8 (seven characters and the
    // terminator), so the value exists but does not fit.
    const Case cases[] = {
        {key_provider, "Missing", 16, platform::error_file_not_found},
        {"Software\\Nowhere", "DisableSSO", 16, platform::error_file_not_found},
        {key_provider, "DefaultUser", 4, platform::error_more_data},
    };
    for (const auto& c : cases) {
        // The buffer is pre-filled with '#' so that any byte written on failure shows up in the
        // comparison below.
        std::array<char, 16> buf;
        buf.fill('#');
        EXPECT_EQ(c.want, util::reg_query_entry_value(hkey_local_machine, c.key, c.name, buf.data(), c.size));
        EXPECT_EQ(c.want, util::last_registry_error());
        EXPECT_EQ(std::string(16, '#'), std::string(buf.data(), 16)) << c.name;
    }
}

TEST_F(Registry, QueryWithTypeReportsSizeAndType) {
    char buf[32] = {};
    std::uint32_t size = sizeof buf, type = 0;
    EXPECT_EQ(0u, util::reg_query_entry_value_and_type(hkey_local_machine, key_provider, "DefaultUser", buf, &size,
                                                       &type));
    EXPECT_STREQ("DOM\\ann", buf);
    // 8 bytes: the seven characters of DOM\\ann plus the terminating zero.
    EXPECT_EQ(8u, size);
    EXPECT_EQ(platform::reg_sz, type);

    // The size is too small for the value, so the call fails with error_more_data and writes back
    // the size it needed.
    size = 2;
    EXPECT_EQ(platform::error_more_data, util::reg_query_entry_value_size(hkey_local_machine, key_provider,
                                                                          "DefaultUser", buf, &size));
    EXPECT_EQ(8u, size);  // the caller learns what it needs
    size = sizeof buf;
    EXPECT_EQ(0u, util::reg_query_entry_value_size(hkey_local_machine, key_provider, "DisableSSO", buf, &size));
    EXPECT_EQ(4u, size);
}

TEST_F(Registry, QueryWithTypeWritesItsDebugLine) {
    // With Debug = 1 under the parent key, each query writes a Read line to the log.
    registry().set_dword(hkey_local_machine, "Software\\Brenhold", "Debug", 1);
    char buf[32];
    std::uint32_t size = sizeof buf;
    util::reg_query_entry_value_and_type(hkey_local_machine, key_provider, "DefaultUser", buf, &size, nullptr);
    // A key under hkey_local_machine is named HKLM in the line, and the second query shows that a
    // key under hkey_current_user is written as ... instead.
    EXPECT_EQ(logtest::process_line("Registry: Read HKLM\\Software\\Brenhold\\Credential Provider\\DefaultUser"),
              logtest::log_lines().back());
    size = sizeof buf;
    util::reg_query_entry_value_size(hkey_current_user, "Software\\X", "Y", buf, &size);
    EXPECT_EQ(logtest::process_line("Registry: Read ...\\Software\\X\\Y"), logtest::log_lines().back());
    EXPECT_EQ(platform::error_file_not_found, util::last_registry_error());  // the log does not disturb it
}

TEST_F(Registry, SetCreatesTheWholePathAndLeavesTheThreadsLastError) {
    // A stale thread error of 77 is set first, so the check below proves that a successful set
    // overwrites it with 0.
    platform::set_last_error(77);
    const std::uint32_t v = 0x01020304;
    EXPECT_EQ(0u, util::reg_set_entry_value(hkey_local_machine, "Software\\New\\Deep\\Key", "N", platform::reg_dword,
                                            &v, sizeof v));
    EXPECT_EQ(0u, platform::last_error());
    host::Machine::Registry::Value got;
    // The store now holds the value under the full four-level path, so every missing key on the
    // way was created.
    ASSERT_TRUE(registry().get(hkey_local_machine, "Software\\New\\Deep\\Key", "N", &got));
    // 0x01020304 is stored little-endian, so its bytes read back as 4, 3, 2, 1.
    EXPECT_EQ((std::vector<std::uint8_t>{4, 3, 2, 1}), got.data);
    EXPECT_EQ(platform::reg_dword, got.type);

    // A stable key cannot be made below a volatile one: the failure is the thread's last error.
    platform::Handle k;
    // The true argument creates Software\\Vol as the volatile key the comment above speaks of.
    ASSERT_EQ(0u, platform::reg_create_key(hkey_local_machine, "Software\\Vol", platform::key_all_access, true, &k,
                                           nullptr));
    platform::reg_close_key(k);
    EXPECT_EQ(1021u, util::reg_set_entry_value(hkey_local_machine, "Software\\Vol\\Sub", "N", platform::reg_dword,
                                               &v, sizeof v));
    // The same code comes back as the result, as the thread's last error and as the last registry
    // error.
    EXPECT_EQ(1021u, platform::last_error());
    EXPECT_EQ(1021u, util::last_registry_error());
}

TEST_F(Registry, CreateKeyAndDeleteValue) {
    EXPECT_EQ(0u, util::create_registry_key(hkey_local_machine, "Software\\Made\\Here"));
    EXPECT_TRUE(registry().key_exists(hkey_local_machine, "Software\\Made\\Here"));
    EXPECT_EQ(0u, util::create_registry_key(hkey_local_machine, "Software\\Made\\Here"));  // opens it
    EXPECT_EQ(0u, util::delete_registry_value(hkey_local_machine, key_provider, "DisableSSO"));
    host::Machine::Registry::Value got;
    EXPECT_FALSE(registry().get(hkey_local_machine, key_provider, "DisableSSO", &got));
    // Deleting a value that is already gone returns 2, and so does deleting from a key that does
    // not exist. The failure also lands in last_registry_error.
    EXPECT_EQ(2u, util::delete_registry_value(hkey_local_machine, key_provider, "DisableSSO"));
    EXPECT_EQ(2u, util::delete_registry_value(hkey_local_machine, "Software\\Nowhere", "X"));
    EXPECT_EQ(2u, util::last_registry_error());
}

TEST_F(Registry, ExportedEntryPoints) {
    char buf[16] = {};
    // The exported functions take the root as a raw number. These reads find the values SetUp
    // wrote under hkey_local_machine, so this number reaches the same root.
    EXPECT_EQ(0u, RegQueryEntryValue(0x80000002u, key_provider, "DefaultUser", buf, sizeof buf));
    EXPECT_STREQ("DOM\\ann", buf);
    std::uint32_t size = sizeof buf, type = 0;
    EXPECT_EQ(0u, RegQueryEntryValueAndType(0x80000002u, key_provider, "DisableSSO", buf, &size, &type));
    EXPECT_EQ(4u, size);
    EXPECT_EQ(platform::reg_dword, type);
    size = sizeof buf;
    // This entry point takes the size by pointer and writes back the byte count of the value,
    // which is 8 for DOM\\ann.
    EXPECT_EQ(0u, _RegQueryEntryValue(0x80000002u, key_provider, "DefaultUser", buf, &size));
    EXPECT_EQ(8u, size);
    const char text[] = "c:\\logs";
    // sizeof text counts the terminating zero, so the stored REG_SZ includes it.
    EXPECT_EQ(0u, RegSetEntryValue(0x80000002u, "Software\\Brenhold", "Log_Path", platform::reg_sz, text, sizeof text));
    EXPECT_EQ(2u, RegQueryEntryValue(0x80000002u, "Software\\Brenhold", "Missing", buf, sizeof buf));
}

// The last registry error is one value for the whole process, and a progress window's thread
// writes it too (the log puts it back after each line) while its owner reads the registry: two
// threads setting it at once leave one of their codes (real threads, watched by ThreadSanitizer).
TEST_F(Registry, LastRegistryErrorSetByTwoThreadsAtOnceIsOneOfTheirCodes) {
    // Both threads spin on go so that they start setting the error at nearly the same moment.
    std::atomic<bool> go{false};
    std::atomic<int> strange{0};  // values read that neither thread set
    const auto set_again_and_again = [&go, &strange](std::uint32_t code) {
        while (!go.load()) {
        }
        for (int i = 0; i < 2000; ++i) {
            util::set_last_registry_error(code);
            // The error is read straight back after each set. The other thread may already have
            // overwritten it, so either code is accepted, but no other value is.
            const std::uint32_t seen = util::last_registry_error();
            if (seen != 2u && seen != 5u) ++strange;
        }
    };
    std::thread window(set_again_and_again, 2u);
    std::thread owner(set_again_and_again, 5u);
    go = true;
    window.join();
    owner.join();
    EXPECT_EQ(strange.load(), 0);
    const std::uint32_t last = util::last_registry_error();
    // Whichever thread wrote last wins, and the stored value must still be one of the two codes.
    EXPECT_TRUE(last == 2u || last == 5u) << last;
}

}  // namespace
