// Disks and locks in the simulated driver: the boot-data route, the protected-sectors route,
// contention between handles and a lock held elsewhere for a stretch of virtual time.
#include <string>

#include "platform/clock.h"
#include "secdrv_fixture.h"

namespace secdrv_test {
namespace {

// Adds disk helpers. They address sectors by byte offset: sector * sector_size in field 20, one
// sector at a time.
class DiskTest : public SecDrvTest {
protected:
    // Sends a request whose only parameter sits at offset 8; it is a drive number or disk handle,
    // depending on the command.
    std::uint32_t simple(platform::Handle h, std::uint32_t command, std::uint32_t at8 = 0) {
        Request r(command);
        r.put(8, at8);
        return run(h, r);
    }
    // Resizes `out` to one zeroed sector and reads the given sector through the boot-data route,
    // with 0 at offset 8. Sector 1 is requested at byte offset sector_size.
    std::uint32_t read_boot_data(platform::Handle h, std::uint32_t sector, Bytes* out) {
        out->assign(sector_size, 0);
        platform::BufferAddress a(std::span<std::uint8_t>(out->data(), out->size()));
        Request r(QRVSEC_READ_BOOT_DATA);
        r.put(8, 0);
        r.put(12, a.address());
        r.put(16, sector_size);
        r.put(20, sector * sector_size);
        return run(h, r);
    }
    // The path is sent as UTF-16 with its byte length as a 16-bit field at offset 12. The disk
    // handle is read from offset 14 even when the request fails.
    std::uint32_t open_disk(platform::Handle h, std::uint32_t* disk_handle) {
        const std::u16string path = u"\\??\\PhysicalDrive0";
        platform::BufferAddress a(path.data(), path.size() * 2);
        Request r(QRVSEC_OPEN_DISK);
        r.put(8, a.address());
        r.put16(12, static_cast<std::uint16_t>(path.size() * 2));
        const std::uint32_t s = run(h, r);
        *disk_handle = util::load_le32(r.b.data() + 14);
        return s;
    }
    // Reads or writes one sector of an opened disk. Writes send the bytes already in `buf`, which
    // is resized to one sector first.
    std::uint32_t raw(platform::Handle h, std::uint32_t command, std::uint32_t disk, std::uint32_t sector, Bytes* buf) {
        buf->resize(sector_size);
        platform::BufferAddress a(std::span<std::uint8_t>(buf->data(), buf->size()));
        Request r(command);
        r.put(8, disk);
        r.put(12, a.address());
        r.put(16, sector_size);
        r.put(20, sector * sector_size);
        return run(h, r);
    }
    // The product's lock loop: up to 10 attempts, 200 ms apart.
    bool acquire_with_retries(platform::Handle h, std::uint32_t command, std::uint32_t at8 = 0) {
        for (int attempt = 0; attempt < 10; ++attempt) {
            if (simple(h, command, at8) == 0) return true;
            // The test below expects the host clock to advance by exactly these sleeps, so each
            // failed attempt costs 200 ms of virtual time.
            platform::sleep_ms(200);
        }
        return false;
    }
};

TEST_F(DiskTest, BootDataIsReadUnderTheBootDataLock) {
    const auto h = open();
    EXPECT_EQ(0u, simple(h, QRVSEC_CHECK_BOOT_DATA_DISK, 0));
    // Drive 3 is not available, while drive 0 is.
    EXPECT_EQ(status::not_available, simple(h, QRVSEC_CHECK_BOOT_DATA_DISK, 3));
    Bytes sector;
    // Reading boot data without holding its lock is refused.
    EXPECT_EQ(status::access_denied, read_boot_data(h, 1, &sector));
    ASSERT_EQ(0u, simple(h, QRVSEC_ACQUIRE_BOOT_DATA_LOCK));
    ASSERT_EQ(0u, read_boot_data(h, 1, &sector));
    EXPECT_EQ(1, sector[0]);    // sector number marker
    EXPECT_EQ(1, sector[106]);  // OEM variant of the demo machine
    // Sector 63 is refused on this route even though the raw-sector route reads it.
    EXPECT_EQ(status::invalid_parameter, read_boot_data(h, 63, &sector));  // beyond the boot data
    EXPECT_EQ(0u, simple(h, QRVSEC_RELEASE_BOOT_DATA_LOCK));
    // A second release fails because the lock is no longer held.
    EXPECT_EQ(status::invalid_parameter, simple(h, QRVSEC_RELEASE_BOOT_DATA_LOCK));
    EXPECT_EQ(0u, drv->held_locks());
}

TEST_F(DiskTest, ProtectedSectorsNeedTheLockOfTheirHandle) {
    const auto h = open();
    std::uint32_t disk = 0;
    ASSERT_EQ(0u, open_disk(h, &disk));
    Bytes buf;
    // Outside the protected area no lock is needed, and the first byte of each sector equals its
    // sector number.
    ASSERT_EQ(0u, raw(h, QRVSEC_READ_DISK_RAW_SECTORS, disk, 63, &buf));  // outside the protected area
    EXPECT_EQ(63, buf[0]);
    EXPECT_EQ(status::access_denied, raw(h, QRVSEC_READ_DISK_RAW_SECTORS, disk, 1, &buf));
    // Without the lock, protected sectors refuse reads with access_denied and writes with
    // write_protected.
    EXPECT_EQ(status::write_protected, raw(h, QRVSEC_WRITE_DISK_RAW_SECTORS, disk, 2, &buf));
    // disk + 1 is not a handle this test opened, so the request is refused.
    EXPECT_EQ(status::invalid_parameter, raw(h, QRVSEC_READ_DISK_RAW_SECTORS, disk + 1, 63, &buf));

    ASSERT_EQ(0u, simple(h, QRVSEC_ACQUIRE_PROTECTED_SECTORS, disk));
    ASSERT_EQ(0u, raw(h, QRVSEC_READ_DISK_RAW_SECTORS, disk, 1, &buf));
    EXPECT_EQ(1, buf[106]);
    buf[213] = 0x84;
    // The write lands in the driver's boot configuration sector, which is checked directly through
    // the config.
    ASSERT_EQ(0u, raw(h, QRVSEC_WRITE_DISK_RAW_SECTORS, disk, 1, &buf));
    EXPECT_EQ(0x84, boot_configuration_sector(drv->config())[213]);
    EXPECT_EQ(0u, simple(h, QRVSEC_RELEASE_PROTECTED_SECTORS, disk));
    EXPECT_EQ(0u, simple(h, QRVSEC_CLOSE_DISK, disk));
    EXPECT_EQ(0u, drv->open_disks());
}

TEST_F(DiskTest, ALockHeldByAnotherHandleIsBusyUntilReleasedOrClosed) {
    const auto holder = open(), other = open();
    ASSERT_EQ(0u, simple(holder, QRVSEC_ACQUIRE_BOOT_DATA_LOCK));
    EXPECT_EQ(status::device_busy, simple(other, QRVSEC_ACQUIRE_BOOT_DATA_LOCK));
    EXPECT_EQ(status::invalid_parameter, simple(other, QRVSEC_RELEASE_BOOT_DATA_LOCK));
    std::uint32_t d1 = 0, d2 = 0;
    ASSERT_EQ(0u, open_disk(holder, &d1));
    ASSERT_EQ(0u, open_disk(other, &d2));
    ASSERT_EQ(0u, simple(holder, QRVSEC_ACQUIRE_PROTECTED_SECTORS, d1));
    EXPECT_EQ(status::device_busy, simple(other, QRVSEC_ACQUIRE_PROTECTED_SECTORS, d2));
    // Even a disk handle opened elsewhere is refused: d1 belongs to holder.
    EXPECT_EQ(status::invalid_parameter, simple(other, QRVSEC_ACQUIRE_PROTECTED_SECTORS, d1));  // not its disk handle

    close(holder);  // the process ended without releasing: the driver cleans up
    // The holder had three things: the boot-data lock, the sector lock and the open disk d1.
    // Closing it reclaims all three and frees both locks for `other`.
    EXPECT_EQ(3u, drv->reclaimed_at_close());
    EXPECT_EQ(0u, simple(other, QRVSEC_ACQUIRE_BOOT_DATA_LOCK));
    EXPECT_EQ(0u, simple(other, QRVSEC_ACQUIRE_PROTECTED_SECTORS, d2));
}

TEST_F(DiskTest, ALockHeldElsewhereFreesAfterItsVirtualTime) {
    const auto h = open();
    const std::uint64_t start = host::machine().now_ms();
    // The lock frees after 1000 ms of virtual time. Attempts at 0, 200, 400, 600 and 800 ms fail,
    // and the sixth, at 1000 ms, succeeds.
    drv->hold_boot_data_lock_elsewhere(1000);
    ASSERT_TRUE(acquire_with_retries(h, QRVSEC_ACQUIRE_BOOT_DATA_LOCK));
    EXPECT_EQ(start + 1000, host::machine().now_ms());  // five failures, 200 ms apart
    EXPECT_EQ(0u, simple(h, QRVSEC_RELEASE_BOOT_DATA_LOCK));

    // Longer than the ten attempts wait: the caller gives up.
    std::uint32_t disk = 0;
    ASSERT_EQ(0u, open_disk(h, &disk));
    // 2500 ms outlasts the retries, which give up after ten attempts and ten 200 ms sleeps, 2000
    // ms in all. The driver therefore counts exactly ten acquire requests and holds no lock
    // afterwards.
    drv->hold_sector_lock_elsewhere(2500);
    EXPECT_FALSE(acquire_with_retries(h, QRVSEC_ACQUIRE_PROTECTED_SECTORS, disk));
    EXPECT_EQ(10u, drv->requests(QRVSEC_ACQUIRE_PROTECTED_SECTORS));
    EXPECT_EQ(0u, drv->held_locks());
}

}  // namespace
}  // namespace secdrv_test
