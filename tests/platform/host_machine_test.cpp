// The simulated machine behaves like the Windows facilities the product relies on.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/clock.h"
#include "platform/device.h"
#include "platform/files.h"
#include "platform/host/machine.h"
#include "platform/host/registry_store.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/text.h"

using namespace dvx;
using namespace dvx::platform;

namespace {

// Each test installs a fresh simulated machine and uninstalls it afterwards.
class HostMachine : public ::testing::Test {
protected:
    void SetUp() override { host::install_machine(); }
    void TearDown() override { host::uninstall_machine(); }
};

TEST_F(HostMachine, VolatileKeysVanishOnRebootAndPersistentRegistrySurvives) {
    const std::string folder = host::machine().folder() + "/m";
    {
        // A persistent registry in its own folder is kept in a file there, so installing again
        // from the same folder reads the keys back.
        auto& m = host::install_machine({.folder = folder, .persistent_registry = true});
        Handle k;
        KeyDisposition d;
        ASSERT_EQ(0u, reg_create_key(hkey_local_machine, "Software\\A", key_all_access, false, &k, &d));
        EXPECT_EQ(KeyDisposition::created_new, d);
        const std::uint8_t v[4] = {7, 0, 0, 0};
        ASSERT_EQ(0u, reg_set_value(k, "Value", reg_dword, v, 4));
        reg_close_key(k);
        // The true argument makes V volatile, so V vanishes on reboot while A does not.
        ASSERT_EQ(0u, reg_create_key(hkey_local_machine, "Software\\A\\V", key_all_access, true, &k, &d));
        reg_close_key(k);
        // A stable key below a volatile one is refused, as on Windows.
        EXPECT_EQ(1021u, reg_create_key(hkey_local_machine, "Software\\A\\V\\S", key_all_access, false, &k, &d));
        (void)m;
    }
    // The second install from the same folder, with no reboot between, still has both keys; key
    // and value names match regardless of case.
    auto& again = host::install_machine({.folder = folder, .persistent_registry = true});
    EXPECT_TRUE(again.registry().key_exists(hkey_local_machine, "SOFTWARE\\a\\v"));
    host::Machine::Registry::Value value;
    ASSERT_TRUE(again.registry().get(hkey_local_machine, "Software\\A", "value", &value));
    EXPECT_EQ(7, value.data[0]);
    // After the reboot a third install drops the volatile V but keeps A and its value.
    again.reboot();
    auto& third = host::install_machine({.folder = folder, .persistent_registry = true});
    EXPECT_FALSE(third.registry().key_exists(hkey_local_machine, "Software\\A\\V"));
    EXPECT_TRUE(third.registry().key_exists(hkey_local_machine, "Software\\A"));
}

// Every write of a persistent registry goes to registry.txt.new first; pointing that name at
// /dev/full makes the next write fail as on a full disk.
TEST_F(HostMachine, FailedRegistryWriteIsReportedAndChangesNothing) {
    const std::string folder = host::machine().folder() + "/full";
    // Software\Kept with Old = 1 and its subkey Sub fix the starting contents that every failed
    // write below must leave untouched.
    auto& m = host::install_machine({.folder = folder, .persistent_registry = true});
    ASSERT_EQ(0u, m.registry().set_dword(hkey_local_machine, "Software\\Kept", "Old", 1));
    ASSERT_EQ(0u, m.registry().set_dword(hkey_local_machine, "Software\\Kept\\Sub", "Gone", 2));
    const std::string file = folder + "/registry.txt";
    auto contents = [&] {
        std::ifstream is(file);
        std::stringstream ss;
        ss << is.rdbuf();
        return ss.str();
    };
    const std::string before = contents();
    Handle key;
    ASSERT_EQ(0u, reg_open_key(hkey_local_machine, "Software\\Kept", key_all_access, &key));
    const std::uint8_t v[4] = {9, 0, 0, 0};
    const std::pair<const char*, std::function<std::uint32_t()>> writes[] = {
        {"create a key", [] {
             Handle k;
             KeyDisposition d;
             return reg_create_key(hkey_local_machine, "Software\\New", key_all_access, false, &k, &d);
         }},
        {"set a value", [&] { return reg_set_value(key, "Old", reg_dword, v, 4); }},
        {"delete a value", [&] { return reg_delete_value(key, "Old"); }},
        {"delete a key", [] { return reg_delete_key(hkey_local_machine, "Software\\Kept\\Sub"); }},
        {"set through the store", [&] { return m.registry().set_dword(hkey_local_machine, "Software\\Kept", "Old", 5); }},
    };
    for (const auto& [what, write] : writes) {
        SCOPED_TRACE(what);
        // The link exists only for this one write, so each entry in the table meets a full disk.
        std::filesystem::create_symlink("/dev/full", file + ".new");
        EXPECT_EQ(112u, write());  // ERROR_DISK_FULL
        // The failed write also removes the .new link, so the next entry can create it again and
        // the final write finds room.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(file + ".new")));
        EXPECT_EQ(before, contents());
        // The change is undone in memory too: the machine still holds what its file holds.
        host::Machine::Registry::Value value;
        ASSERT_TRUE(m.registry().get(hkey_local_machine, "Software\\Kept", "Old", &value));
        EXPECT_EQ(1, value.data[0]);
        EXPECT_TRUE(m.registry().key_exists(hkey_local_machine, "Software\\Kept\\Sub"));
        EXPECT_FALSE(m.registry().key_exists(hkey_local_machine, "Software\\New"));
    }
    // With room again the same write succeeds.
    EXPECT_EQ(0u, reg_set_value(key, "Old", reg_dword, v, 4));
    reg_close_key(key);
}

// Querying the 6-byte "hello" (its NUL included) into 4 bytes returns more data with size 6 and
// leaves the buffer as it was; a key opened for query only refuses a set; a missing value gives
// file not found; after the close no key is left open.
TEST_F(HostMachine, QueryReportsSizeAndMoreDataWithoutTouchingBuffer) {
    host::machine().registry().set_string(hkey_local_machine, "Software\\B", "Name", "hello");
    Handle k;
    ASSERT_EQ(0u, reg_open_key(hkey_local_machine, "Software\\B", key_query_value, &k));
    std::array<std::uint8_t, 4> small{1, 2, 3, 4};
    std::uint32_t size = 4, type = 0;
    EXPECT_EQ(error_more_data, reg_query_value(k, "Name", &type, small.data(), &size));
    EXPECT_EQ(6u, size);
    EXPECT_EQ(1, small[0]);
    EXPECT_EQ(error_access_denied, reg_set_value(k, "X", reg_sz, nullptr, 0));
    EXPECT_EQ(error_file_not_found, reg_query_value(k, "Missing", nullptr, nullptr, &size));
    reg_close_key(k);
    EXPECT_EQ(0u, host::open_registry_keys());
}

// The timer is due at 250 ms: two 100 ms sleeps reach 200 and do not fire it, the third reaches
// 300 and does; the clock advances exactly by the total slept.
TEST_F(HostMachine, SleepAdvancesVirtualClockAndRunsTimers) {
    int fired = 0;
    host::machine().at(250, [&] { ++fired; });
    const auto t0 = tick_count_ms();
    sleep_ms(100);
    sleep_ms(100);
    EXPECT_EQ(0, fired);
    sleep_ms(100);
    EXPECT_EQ(1, fired);
    EXPECT_EQ(300u, tick_count_ms() - t0);
    const LocalTime lt = local_time_now();
    EXPECT_EQ(2026, lt.year);
    EXPECT_EQ(12, lt.month);
}

// A directory that already exists, or whose parent is missing (path not found), is not created;
// names match regardless of case, so a second writer against a share-read handle gets a sharing
// violation; a path climbing with .. stays inside the machine's c folder.
TEST_F(HostMachine, FilesFollowSharingRulesAndStayInsideTheMachine) {
    ASSERT_TRUE(create_directory("C:\\Logs"));
    EXPECT_FALSE(create_directory("C:\\Logs"));
    EXPECT_FALSE(create_directory("C:\\No\\Such"));
    EXPECT_EQ(error_path_not_found, last_error());
    Handle a = file_open("c:\\logs\\x.txt", generic_write, file_share_read, open_always);
    ASSERT_NE(invalid_handle, a);
    EXPECT_EQ(invalid_handle, file_open("C:\\LOGS\\X.TXT", generic_write, file_share_read, open_always));
    EXPECT_EQ(error_sharing_violation, last_error());
    file_close(a);
    EXPECT_TRUE(path_exists("C:\\Logs\\x.txt"));
    EXPECT_EQ(host::machine().folder() + "/c/etc", host::machine().host_path("C:\\..\\..\\etc"));
}

// Code pages 1250 and 1252 map each byte to one character, code page 932 round-trips two katakana,
// and the text for error 5 ends in CRLF.
TEST_F(HostMachine, CodePagesConvertLikeWindows) {
    std::u16string w;
    ASSERT_TRUE(multibyte_to_wide(1250, "\xF5\xFB", &w));  // ő ű
    EXPECT_EQ(u"\u0151\u0171", w);
    ASSERT_TRUE(multibyte_to_wide(1252, "\x80\xAE", &w));
    EXPECT_EQ(u"\u20AC\u00AE", w);
    std::string s;
    ASSERT_TRUE(wide_to_multibyte(932, u"\u30ED\u30B0", &s));
    ASSERT_TRUE(multibyte_to_wide(932, s, &w));
    EXPECT_EQ(u"\u30ED\u30B0", w);
    ASSERT_TRUE(system_error_text(5, &s));
    EXPECT_EQ("Access is denied.\r\n", s);
}

// Writes the low byte of the control code into the first buffer byte, so the test can see that the
// call reached the device.
struct EchoConnection : host::DeviceConnection {
    bool control(std::uint32_t code, std::span<std::uint8_t> inout, std::uint32_t*) override {
        inout[0] = static_cast<std::uint8_t>(code);
        return true;
    }
};
struct EchoDevice : host::Device {
    std::unique_ptr<host::DeviceConnection> open(std::uint32_t*) override { return std::make_unique<EchoConnection>(); }
};

TEST_F(HostMachine, DevicesAndBufferAddressesAreBoundsChecked) {
    // An unregistered device name fails with file not found; a registered one opens whatever its
    // case, and the open handle count follows open and close.
    EXPECT_EQ(invalid_handle, device_open("\\\\.\\Nothing"));
    EXPECT_EQ(error_file_not_found, last_error());
    host::machine().register_device("\\\\.\\Echo", std::make_shared<EchoDevice>());
    Handle d = device_open("\\\\.\\ECHO");
    ASSERT_NE(invalid_handle, d);
    std::array<std::uint8_t, 8> block{};
    EXPECT_TRUE(device_control(d, 0x42, block));
    EXPECT_EQ(0x42, block[0]);
    EXPECT_EQ(1u, host::open_device_handles());
    device_close(d);
    EXPECT_EQ(0u, host::open_device_handles());

    // The BufferAddress registers buf's 16 bytes; any range inside resolves to a pointer into buf,
    // while one running past the end (17 from 0, or 9 from 8) resolves to null; the registration
    // ends with the scope.
    std::array<std::uint8_t, 16> buf{};
    {
        BufferAddress addr(buf);
        EXPECT_EQ(buf.data(), host::resolve_buffer(addr.address(), 16).data());
        EXPECT_EQ(buf.data() + 4, host::resolve_buffer(addr.address() + 4, 12).data());
        EXPECT_EQ(nullptr, host::resolve_buffer(addr.address(), 17).data());
        EXPECT_EQ(nullptr, host::resolve_buffer(addr.address() + 8, 9).data());
    }
    EXPECT_EQ(0u, host::live_buffer_addresses());
}

// Variable names expand regardless of case, while an unknown %NOPE% is kept exactly as written.
TEST_F(HostMachine, EnvironmentExpansionKeepsUnknownVariables) {
    host::machine().set_environment("LogRoot", "C:\\Data");
    EXPECT_EQ("C:\\Data\\a\\%NOPE%", expand_environment("%LOGROOT%\\a\\%NOPE%"));
}

}  // namespace
