// The channel: status texts, the last-error exports, registered and shared handles, and the
// low level command envelope.
#include <array>
#include <cstring>
#include <string>

#include "driver/transport/channel.h"
#include "driver/exports/exports.h"
#include "driver/transport/low_level.h"
#include "driver/transport/request_block.h"
#include "driver/transport/status_text.h"
#include "driver_fixture.h"
#include "platform/device.h"
#include "platform/host/machine.h"
#include "platform/process.h"
#include "util/check.h"

namespace driver_test {
namespace {

namespace drv = dvx::driver;
using dvx::platform::Handle;
using dvx::platform::invalid_handle;

using ChannelTest = DriverTest;

// A field past the end of the request block is a wrong offset in the code: the checked builds
// stop at it instead of dropping the write.
TEST(RequestBlockDeathTest, FieldPastTheEndFailsLoudly) {
    // qrvsec_req_size - 4 is the last offset at which a four-byte field still fits, so this write
    // and read stay inside the block.
    drv::qrvsec_req block;
    block.set_u32(drv::qrvsec_req_size - 4, 0x01020304);
    EXPECT_EQ(0x01020304u, block.u32(drv::qrvsec_req_size - 4));
#if DVX_CHECKS_ACTIVE
    // One byte further, the four bytes overrun the end by one; these checks exist only in builds
    // where DVX_CHECKS_ACTIVE is set.
    EXPECT_DEATH(block.set_u32(drv::qrvsec_req_size - 3, 1), "request block write past its end");
    EXPECT_DEATH(static_cast<void>(block.field(drv::qrvsec_req_size, 1)), "request block field past its end");
#endif
}

TEST_F(ChannelTest, StatusTextsOfTheTable) {
    struct Case {
        std::uint32_t status;
        const char* text;
    };
    // The texts are pinned exactly as the table holds them, including which ones end with a period
    // and the lowercase hex; status 0 has an empty text.
    const Case cases[] = {
        {0, ""},
        {0x8097, "Key parity error (status = 0x8097)"},
        {0x8098, "Key parity error (status = 0x8098)."},
        {0x8081, "Access denied. (status = 0x8081)."},
        {0x80EE, "Invalid function (status = 0x80ee)."},
    };
    for (const auto& c : cases) EXPECT_EQ(c.text, std::string(drv::driver_status_text(c.status))) << c.status;
}

// A status missing from the table takes its text from the driver's message file, with the status
// appended in lowercase hex.
TEST_F(ChannelTest, StatusOutsideTheTableUsesTheDriversOwnMessage) {
    EXPECT_EQ("The new password has been used recently. (status = 0xe0000005).",
              std::string(drv::driver_status_text(0xE0000005)));
}

TEST_F(ChannelTest, GetErrorMessageSizeRules) {
    // "Something failed." is 17 characters: a size of 17 gets 0, the needed 18 written back to
    // size and the buffer left unchanged, while a size of 64 copies the text and also reports 18.
    dvx::diag::set_error_text("Something failed.");
    const std::uint32_t length = static_cast<std::uint32_t>(std::strlen("Something failed."));
    char buffer[64] = "untouched";

    std::uint32_t size = length;  // no room for the terminator
    EXPECT_EQ(0u, get_error_message_s(buffer, &size));
    EXPECT_EQ(length + 1, size);
    EXPECT_STREQ("untouched", buffer);

    size = sizeof buffer;
    EXPECT_EQ(1u, get_error_message_s(buffer, &size));
    EXPECT_EQ(length + 1, size);
    EXPECT_STREQ("Something failed.", buffer);

    size = sizeof buffer;
    // A null buffer or a null size pointer is refused with 0.
    EXPECT_EQ(0u, get_error_message_s(nullptr, &size));
    EXPECT_EQ(0u, get_error_message_s(buffer, nullptr));
}

TEST_F(ChannelTest, DriverMessageExportReportsTheNeededSize) {
    const std::string text = "The new password has been used recently.";
    std::uint32_t size = 4;
    char small[4] = {};
    // A 4-byte buffer is too small: the call returns 0x80090321 and raises size to at least the
    // text plus its terminator, which the second call then fills.
    EXPECT_EQ(0x80090321u, get_dvxw2k_error_message(0xE0000005, small, &size));
    EXPECT_GE(size, text.size() + 1);
    std::vector<char> buffer(size);
    EXPECT_EQ(0u, get_dvxw2k_error_message(0xE0000005, buffer.data(), &size));
    EXPECT_EQ(0, std::strncmp(text.c_str(), buffer.data(), text.size()));
}

// A message longer than any internal buffer: the size answered is the size written.
TEST_F(ChannelTest, DriverMessageExportSizesLongMessages) {
    // A 3600-character entry replaces one in the driver's message table. The size reported after
    // the too-small call must cover the whole text, and the 'x' fill of the large buffer lets
    // strlen show where the terminator was written, which must match the size returned.
    const std::string long_text(3600, 'm');
    auto table = sim::message_table();
    table[0xE0000077] = long_text;
    dvx::host::machine().register_message_file(sim::driver_file, table);
    std::uint32_t size = 16;
    char small[16] = {};
    EXPECT_EQ(0x80090321u, get_dvxw2k_error_message(0xE0000077, small, &size));
    const std::uint32_t needed = size;
    EXPECT_GT(needed, long_text.size());
    std::vector<char> buffer(4000, 'x');
    size = static_cast<std::uint32_t>(buffer.size());
    EXPECT_EQ(0u, get_dvxw2k_error_message(0xE0000077, buffer.data(), &size));
    EXPECT_EQ(needed, size);
    EXPECT_EQ(std::strlen(buffer.data()) + 1, size);
    EXPECT_EQ(0, std::strncmp(long_text.c_str(), buffer.data(), long_text.size()));
}

TEST_F(ChannelTest, RegisteredHandleCarriesAProcessIdAndIsReleased) {
    Handle handle = invalid_handle;
    std::uint32_t pid = 0;
    // Opening registers a process id with the driver; the simulated driver hands out
    // cfg().first_process_id first and counts it as live until close_registered_handle releases it
    // together with the handle.
    ASSERT_TRUE(drv::open_registered_handle(&handle, &pid));
    EXPECT_EQ(cfg().first_process_id, pid);
    EXPECT_EQ(1u, drv->live_pids());
    EXPECT_TRUE(drv::close_registered_handle(handle, pid));
    EXPECT_EQ(0u, drv->open_handles());
    EXPECT_EQ(0u, drv->reclaimed_at_close());
}

TEST_F(ChannelTest, RefusedProcessIdClosesTheHandle) {
    // A refused assign-process-id leaves no handle open, in the simulated driver or on the host,
    // and sets handle back to invalid; the error text joins the fixed prefix with the status text.
    drv->fail_command(sim::QRVSEC_ASSIGN_PROCESS_ID, sim::Fault::status(0x8080));
    Handle handle = invalid_handle;
    std::uint32_t pid = 0;
    EXPECT_FALSE(drv::open_registered_handle(&handle, &pid));
    EXPECT_EQ(invalid_handle, handle);
    EXPECT_EQ(0u, drv->open_handles());
    EXPECT_EQ(0u, dvx::host::open_device_handles());
    EXPECT_EQ("Assign process id failed. Dorvanix driver self test error (status = 0x8080).", error_text());

    // A failed send: the preset's text, then the system's text of the Windows error.
    drv->fail_command(sim::QRVSEC_ASSIGN_PROCESS_ID, sim::Fault::windows_error(31));
    // A Windows error 31 on the send puts the text of status 0xFFFFFFFF after the prefix, and
    // last_error reads 0 afterwards.
    EXPECT_FALSE(drv::open_registered_handle(&handle, &pid));
    EXPECT_EQ(0u, std::string(error_text()).find(std::string("Assign process id failed. ") +
                                                 drv::driver_status_text(0xFFFFFFFF)))
        << error_text();
    EXPECT_EQ(0u, drv->open_handles());
    EXPECT_EQ(0u, dvx::platform::last_error());
}

TEST_F(ChannelTest, MissingDriverIsReportedWithTheWindowsError) {
    // With no device under the driver's name, opening fails with the not-found message and the
    // last error stays error_file_not_found.
    dvx::host::machine().unregister_device(sim::device_name);
    Handle handle = invalid_handle;
    std::uint32_t pid = 0;
    EXPECT_FALSE(drv::open_registered_handle(&handle, &pid));
    EXPECT_EQ(0u, error_text().find("Dorvanix driver not found. Make sure that Dorvanix driver is installed properly."));
    EXPECT_EQ(dvx::platform::error_file_not_found, dvx::platform::last_error());
}

TEST_F(ChannelTest, SharedHandleOpensOnceAndCloses) {
    // A second ensure call reuses the first handle, and the shared handle takes no process id, so
    // no pid is live.
    EXPECT_TRUE(drv::ensure_shared_driver_handle());
    const Handle first = drv::shared_driver_handle();
    EXPECT_TRUE(drv::ensure_shared_driver_handle());
    EXPECT_EQ(first, drv::shared_driver_handle());
    EXPECT_EQ(1u, drv->open_handles());
    EXPECT_EQ(0u, drv->live_pids());
    drv::close_shared_driver_handle();
    EXPECT_EQ(0u, drv->open_handles());
}

TEST_F(ChannelTest, SecurityDeviceFallsBackToTheSystemDirectoryName) {
    auto& machine = dvx::host::machine();
    machine.unregister_device(sim::device_name);
    // The driver is registered only under the name built from the system directory, so opening the
    // security device can succeed only through that fallback name.
    machine.register_device("\\\\.\\" + dvx::platform::system_directory() + "\\IOSUBSYS\\DuvidOR", drv);
    Handle handle = invalid_handle;
    ASSERT_TRUE(drv::open_security_device(&handle));
    EXPECT_EQ(1u, drv->open_handles());
    dvx::platform::device_close(handle);
}

// The low level command on a handle the test holds open.
class LowLevelTest : public DriverTest {
protected:
    // Each test opens its own device handle on the "Bastion" configuration and closes it in
    // TearDown before the fixture's own teardown runs.
    void SetUp() override {
        DriverTest::SetUp();
        handle = dvx::platform::device_open(sim::device_name);
        ASSERT_NE(invalid_handle, handle);
    }
    void TearDown() override {
        dvx::platform::device_close(handle);
        DriverTest::TearDown();
    }
    sim::Config config() const override { return sim::demo_config("Bastion"); }
    Handle handle = invalid_handle;
};

TEST_F(LowLevelTest, ReAuthenticationHandsBackTheSubStatusWithoutFailing) {
    // 36 zero bytes are a user id and password the token rejects; for re-authentication that sub
    // status is handed back while the call still returns true.
    std::array<std::uint8_t, 36> input{};  // user id and password that do not match
    std::uint32_t sub_status = 0;
    EXPECT_TRUE(drv::low_level_command(handle, drv::sub_re_authenticate, &sub_status, input.size(), input.data(),
                                       nullptr, nullptr));
    EXPECT_EQ(sim::status::token_wrong_password, sub_status);
    // Ones and zero are preset so the test sees get_low_level_status overwrite each of the three
    // values; the process id taken for the command is released afterwards.
    std::uint32_t windows_error = 1, driver_status = 1, triple_sub = 0;
    drv::get_low_level_status(&windows_error, &driver_status, &triple_sub);
    EXPECT_EQ(0u, windows_error);
    EXPECT_EQ(0u, driver_status);
    EXPECT_EQ(sim::status::token_wrong_password, triple_sub);
    EXPECT_EQ(0u, drv->live_pids());
}

TEST_F(LowLevelTest, OtherSubFunctionsFailOnANonZeroSubStatus) {
    // For sub_user_id a sub status of 0x8094 makes the call fail; the text gives it in decimal and
    // hex, 0x8094 being 32916, together with the sub function number in hex.
    drv->fail_sub_function(sim::QRVSEC_LOW_LEVEL_COMMAND, drv::sub_user_id, sim::Fault::sub_status(0x8094));
    std::array<std::uint8_t, 16> out{};
    std::uint32_t length = out.size(), sub_status = 0;
    EXPECT_FALSE(drv::low_level_command(handle, drv::sub_user_id, &sub_status, 0, nullptr, &length, out.data()));
    EXPECT_EQ(0x8094u, sub_status);
    EXPECT_EQ("Low level command failed. qrvsec_status: 0 (0x0). Sub function(0x1c) status: 32916 (0x8094) ",
              error_text());
}

TEST_F(LowLevelTest, NoSecurityPidMeansNothingIsSent) {
    // When no security process id can be had, no low level command is sent and sub_status is set
    // to 0, overwriting the preset 7.
    drv->fail_command(sim::QRVSEC_ASSIGN_PROCESS_ID, sim::Fault::status(0x8096));
    std::array<std::uint8_t, 4> out{};
    std::uint32_t length = out.size(), sub_status = 7;
    EXPECT_FALSE(drv::low_level_command(handle, drv::sub_smart_card_status, &sub_status, 0, nullptr, &length,
                                        out.data()));
    EXPECT_EQ(0u, drv->requests(sim::QRVSEC_LOW_LEVEL_COMMAND));
    EXPECT_EQ(0u, sub_status);
    EXPECT_EQ("Request for security process id failed. Status: 0x8096.", error_text());
}

// With room for 4 bytes and 16 needed, the call fails, reports 16 in length and leaves the output
// buffer all zeros.
TEST_F(LowLevelTest, OutputBeyondTheCapacityIsNotedAndHandedBack) {
    std::array<std::uint8_t, 8> out{};
    std::uint32_t length = 4, sub_status = 0;  // the user id needs 16
    EXPECT_FALSE(drv::low_level_command(handle, drv::sub_user_id, &sub_status, 0, nullptr, &length, out.data()));
    EXPECT_EQ(16u, length);
    EXPECT_NE(std::string::npos, error_text().find("Not enough buffer to store the output for low level command. "
                                                   "Required space: 16, available space: 4."));
    EXPECT_EQ((std::array<std::uint8_t, 8>{}), out);
}

TEST_F(LowLevelTest, ReleaseDoesNotOverwriteTheCommandsStatus) {
    // The command itself succeeds and only releasing its process id fails: the call still returns
    // true, the triple keeps the command's zero statuses, and the release failure shows only in
    // the error text.
    drv->fail_command(sim::QRVSEC_RELEASE_PROCESS_ID, sim::Fault::status(0x8091));
    std::array<std::uint8_t, 4> out{};
    std::uint32_t length = out.size(), sub_status = 0;
    EXPECT_TRUE(drv::low_level_command(handle, drv::sub_smart_card_status, &sub_status, 0, nullptr, &length,
                                       out.data()));
    std::uint32_t windows_error = 1, driver_status = 1, triple_sub = 1;
    drv::get_low_level_status(&windows_error, &driver_status, &triple_sub);
    EXPECT_EQ(0u, driver_status);
    EXPECT_EQ(0u, triple_sub);
    EXPECT_EQ("Release security PID failed. Status: 0x8091.", error_text());
}

TEST_F(LowLevelTest, FailedDeviceControlIsRecordedInTheTriple) {
    // A failed device control puts the Windows error 31 in the first value of the triple, which
    // can be read with null for the other two, and still leaves no process id live.
    drv->fail_command(sim::QRVSEC_LOW_LEVEL_COMMAND, sim::Fault::windows_error(31));
    std::array<std::uint8_t, 4> out{};
    std::uint32_t length = out.size(), sub_status = 0;
    EXPECT_FALSE(drv::low_level_command(handle, drv::sub_smart_card_status, &sub_status, 0, nullptr, &length,
                                        out.data()));
    std::uint32_t windows_error = 0;
    drv::get_low_level_status(&windows_error, nullptr, nullptr);
    EXPECT_EQ(31u, windows_error);
    EXPECT_EQ(0u, error_text().find("DeviceIOControl command failed. cmd = 0x810, status = 0x63"));
    EXPECT_EQ(0u, drv->live_pids());
}

}  // namespace
}  // namespace driver_test
