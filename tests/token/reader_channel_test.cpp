// The reader channel: device choice, the waits on the virtual clock, the lock held elsewhere,
// the card status and its texts, and the "Bastion"/"Roamer" route through the security driver.
#include <array>

#include "platform/registry.h"
#include "token/card_objects.h"
#include "token/reader_channel.h"
#include "token_fixture.h"
#include "util/registry.h"

namespace token_test {
namespace {

using namespace dvx::token;
namespace platform = dvx::platform;

// Installs extra simulated readers under other device names, so a test can see which device
// open_card_reader picked.
class ReaderChannelTest : public TokenTest {
protected:
    void set_reader_name(const std::string& name) {
        // The length includes the terminating NUL, as a REG_SZ value needs.
        dvx::util::reg_set_entry_value(platform::hkey_local_machine, reader_service_key, reader_name_value,
                                       platform::reg_sz, name.c_str(), static_cast<std::uint32_t>(name.size() + 1));
    }
    // Opens, and reports which of the simulated readers got the handle.
    void open_and_close() {
        platform::Handle h = platform::invalid_handle;
        ASSERT_TRUE(open_card_reader(&h));
        // The counts are taken while the handle is still open, since close_card_reader releases
        // it.
        opened_by_default = rdr->open_handles();
        // A reader not installed yet is still null and counts as 0.
        opened_by_tfm = tfm ? tfm->open_handles() : 0;
        opened_by_named = named ? named->open_handles() : 0;
        EXPECT_TRUE(close_card_reader(h));
    }
    std::shared_ptr<reader::ReaderSim> tfm, named;
    std::size_t opened_by_default = 0, opened_by_tfm = 0, opened_by_named = 0;
};

TEST_F(ReaderChannelTest, DeviceChoiceFollowsReaderNameThenTheTwoDefaultNames) {
    tfm = reader::install(reader::demo_reader(), {reader::tfm_reader_device_name});
    open_and_close();  // no reader_name: QRV_READER first
    EXPECT_EQ(1u, opened_by_default);
    EXPECT_EQ(0u, opened_by_tfm);

    set_reader_name("");  // empty counts as absent
    open_and_close();
    EXPECT_EQ(1u, opened_by_default);

    // The configured name is used as the device path "\\.\MY_READER", and it is tried before the
    // default reader.
    named = reader::install(reader::demo_reader(), {"\\\\.\\MY_READER"});
    set_reader_name("MY_READER");
    open_and_close();
    EXPECT_EQ(1u, opened_by_named);
    EXPECT_EQ(0u, opened_by_default);

    // With the default device gone and a configured name that matches no device, the TFM name is
    // the one left.
    dvx::host::machine().unregister_device(reader::reader_device_name);
    set_reader_name("ABSENT");
    open_and_close();  // the configured device is missing: QRV_READER is missing too
    EXPECT_EQ(1u, opened_by_tfm);
}

TEST_F(ReaderChannelTest, NoReaderGivesUpAfterOneHundredAttemptsOnTheVirtualClock) {
    dvx::host::machine().unregister_device(reader::reader_device_name);
    const auto start = dvx::host::machine().now_ms();
    // Starts from a nonzero value so the test can prove the failure stores invalid_handle.
    platform::Handle h = 0;
    EXPECT_FALSE(open_card_reader(&h));
    EXPECT_EQ(platform::invalid_handle, h);
    // A hundred attempts have 99 pauses of 200 ms between them, 19 800 ms in all, with no pause
    // after the last one.
    EXPECT_EQ(99u * 200u, dvx::host::machine().now_ms() - start);
    EXPECT_NE(std::string::npos, error_text().find("Unable to access smart card USB driver."));
    EXPECT_EQ(2, status_code());  // ERROR_FILE_NOT_FOUND
}

TEST_F(ReaderChannelTest, ReaderLockedElsewhereFailsAtOnceWithStatusFive) {
    // The lock is held elsewhere for 60 s, yet the lock attempt fails without waiting: the clock
    // must not move.
    rdr->hold_lock_elsewhere(60'000);
    platform::Handle h = 0;
    std::uint32_t id = 0;
    ASSERT_TRUE(open_card_reader(&h));
    ASSERT_TRUE(select_card_reader(h, 0, &id));
    const auto start = dvx::host::machine().now_ms();
    EXPECT_FALSE(lock_and_power_up(h, id));
    EXPECT_EQ(start, dvx::host::machine().now_ms());
    EXPECT_EQ(5, status_code());
    EXPECT_NE(std::string::npos, error_text().find("Failed to lock the USB smart card reader. The reader is locked."));
    EXPECT_TRUE(unselect_card_reader(h, id));
    EXPECT_TRUE(close_card_reader(h));
    expect_session_cleaned_up();
}

TEST_F(ReaderChannelTest, LockRetriesOtherStatusesEvery200Milliseconds) {
    // Two failures are queued for function 4, and each is retried after 200 ms, so the lock
    // succeeds after 400 ms.
    rdr->fail_function(4, reader::Fault::reader_status(12));
    rdr->fail_function(4, reader::Fault::windows_error(31));
    platform::Handle h = 0;
    std::uint32_t id = 0;
    ASSERT_TRUE(open_card_reader(&h));
    ASSERT_TRUE(select_card_reader(h, 0, &id));
    const auto start = dvx::host::machine().now_ms();
    EXPECT_TRUE(lock_and_power_up(h, id));
    EXPECT_EQ(400u, dvx::host::machine().now_ms() - start);
    EXPECT_TRUE(rdr->powered());
    EXPECT_TRUE(power_down_and_unlock(h, id));
    EXPECT_TRUE(unselect_card_reader(h, id));
    EXPECT_TRUE(close_card_reader(h));
    expect_session_cleaned_up();
}

TEST_F(ReaderChannelTest, PowerUpFailureUnlocksTheReader) {
    rdr->remove_card();
    platform::Handle h = 0;
    std::uint32_t id = 0;
    ASSERT_TRUE(open_card_reader(&h));
    ASSERT_TRUE(select_card_reader(h, 0, &id));
    // With no card, the power up fails and the lock taken just before it must be released again.
    EXPECT_FALSE(lock_and_power_up_once(h, id));
    EXPECT_FALSE(rdr->lock_held());
    EXPECT_EQ(8, status_code());
    EXPECT_NE(std::string::npos, error_text().find("Failed to power up the USB smart card reader. No smart card"));
    unselect_card_reader(h, id);
    close_card_reader(h);
}

TEST(CardStatusCode, FollowsWindowsErrorThenReaderStatusThenStatusWord) {
    struct Case {
        std::uint32_t windows_error, reader_status;
        std::uint16_t sw;
        std::int32_t code;
    };
    // A Windows error wins over a reader status, and a reader status wins over the status word. A
    // status word of zero gives -1, and 0x9000 is returned as it is.
    for (const Case& c : {Case{0, 0, 0x6300, 0x6300}, Case{0, 0, 0x0000, -1}, Case{5, 8, 0x9000, 5},
                          Case{0, 8, 0x9000, 8}, Case{0, 0, 0x9000, 0x9000}})
        EXPECT_EQ(c.code, card_status_code(c.windows_error, c.reader_status, c.sw));
}

TEST(ReaderStatusText, KnownStatusesAndTheUnexpectedOnes) {
    // Status 0 has an empty text. 14 has its own generic text, while 15 and 0xE0000001 get the
    // formatted text with eight hex digits.
    EXPECT_STREQ("", reader_status_text(0));
    EXPECT_STREQ("The reader is locked.", reader_status_text(5));
    EXPECT_STREQ("An undefined error code returned from the smart card reader or token", reader_status_text(14));
    EXPECT_STREQ("Unexpected error (status: 0x0000000F).", reader_status_text(15));
    EXPECT_STREQ("Unexpected error (status: 0xE0000001).", reader_status_text(0xE0000001));
}

class RoamerTest : public TokenTest {
protected:
    // On "Roamer" the fixture installs the reader with no device name and routes it through the
    // security driver.
    std::string edition() const override { return "Roamer"; }
};

TEST_F(RoamerTest, OnlyCardCommandsReachTheSecurityDriver) {
    std::array<std::uint8_t, token_sso_area_size> area{};
    area[0] = 1;
    area[1] = 0x42;
    ASSERT_TRUE(store_sso_file(area)) << error_text();
    ASSERT_FALSE(rdr->log().empty());
    // Every request logged by the reader is a card command, function 9, that came through the
    // driver. Afterwards the driver must hold no handle and no live process id.
    for (const auto& e : rdr->log()) {
        EXPECT_EQ(9u, e.function);
        EXPECT_TRUE(e.through_driver);
    }
    EXPECT_EQ(0u, drv->open_handles());
    EXPECT_EQ(0u, drv->live_pids());
}

}  // namespace
}  // namespace token_test
