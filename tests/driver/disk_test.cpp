// Sector reads through the driver: the two routes, the locks and their time limit, and that a
// lock and a disk once obtained are always given back.
#include <array>
#include <string>

#include "driver/queries/disk.h"
#include "driver_fixture.h"
#include "platform/host/machine.h"

namespace driver_test {
namespace {

namespace drv = dvx::driver;
using Sector = std::array<std::uint8_t, 512>;

// The shared check after each read: no lock held, no disk or device handle open, and nothing
// reclaimed by the simulated driver at close. A read that leans on handle close to free its
// resources would fail it.
class DiskTest : public DriverTest {
protected:
    void expect_everything_given_back() {
        EXPECT_EQ(0u, drv->held_locks());
        EXPECT_EQ(0u, drv->open_disks());
        EXPECT_EQ(0u, drv->open_handles());
        EXPECT_EQ(0u, drv->reclaimed_at_close());
    }
};

// Sector 1 of disk 0 comes through one boot-data read and no raw read. Bytes 0 and 106 of the
// simulated answer both hold 1.
TEST_F(DiskTest, BootConfigurationSectorComesFromTheBootData) {
    Sector sector{};
    EXPECT_EQ(0u, drv::read_sectors(0, 1, 1, sector.data()));
    EXPECT_EQ(1u, sector[0]);
    EXPECT_EQ(1u, sector[106]);
    EXPECT_EQ(1u, drv->requests(sim::QRVSEC_READ_BOOT_DATA));
    EXPECT_EQ(0u, drv->requests(sim::QRVSEC_READ_DISK_RAW_SECTORS));
    expect_everything_given_back();
}

TEST_F(DiskTest, SectorsFrom63OnNeverAskForTheBootDataRoute) {
    std::array<std::uint8_t, 2 * 512> sectors{};
    // Two sectors from 63 go out in one raw request. Byte 0 of each sector holds its own number,
    // 63 and then 64, and the boot-data disk check is never sent.
    EXPECT_EQ(0u, drv::read_sectors(0, 63, 2, sectors.data()));
    EXPECT_EQ(63u, sectors[0]);
    EXPECT_EQ(64u, sectors[512]);
    EXPECT_EQ(0u, drv->requests(sim::QRVSEC_CHECK_BOOT_DATA_DISK));
    EXPECT_EQ(1u, drv->requests(sim::QRVSEC_READ_DISK_RAW_SECTORS));
    expect_everything_given_back();
}

TEST_F(DiskTest, DiskWithoutBootDataIsReadUnderTheSectorLock) {
    // Once the disk keeps no boot data, even sector 1 goes through the protected-sectors lock and
    // the raw route.
    cfg().disks[0].keeps_boot_data = false;
    Sector sector{};
    EXPECT_EQ(0u, drv::read_sectors(0, 1, 1, sector.data()));
    EXPECT_EQ(1u, sector[0]);
    EXPECT_EQ(1u, drv->requests(sim::QRVSEC_ACQUIRE_PROTECTED_SECTORS));
    EXPECT_EQ(0u, drv->requests(sim::QRVSEC_READ_BOOT_DATA));
    expect_everything_given_back();
}

// Another process holds the lock for a while: up to about two seconds of virtual time the read
// waits, beyond that it fails with the lock message.
TEST_F(DiskTest, LockHeldElsewhere) {
    struct Case {
        bool boot_data_route;
        std::uint64_t held_ms;
        bool succeeds;
    };
    // Each route is tried with the lock held 1500 ms, where the read waits and succeeds, and 2500
    // ms, where it fails.
    const Case cases[] = {{true, 1500, true}, {true, 2500, false}, {false, 1500, true}, {false, 2500, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.boot_data_route ? "boot data" : "sectors") + " " + std::to_string(c.held_ms));
        // A fresh world per case resets the held locks and the virtual clock; the fixture's drv is
        // replaced, so TearDown removes only the last one.
        drv = fresh_world(sim::demo_config("Software"));
        std::uint16_t first = 1;
        if (c.boot_data_route) {
            drv->hold_boot_data_lock_elsewhere(c.held_ms);
        } else {
            // Sector 70 lies past 62, so it takes the raw route under the sector lock.
            first = 70;
            drv->hold_sector_lock_elsewhere(c.held_ms);
        }
        const std::uint64_t start = dvx::host::machine().now_ms();
        Sector sector{};
        const std::uint32_t result = drv::read_sectors(0, first, 1, sector.data());
        const std::uint64_t waited = dvx::host::machine().now_ms() - start;
        if (c.succeeds) {
            EXPECT_EQ(0u, result);
            EXPECT_EQ(first, sector[0]);
            // A successful read cannot finish before the other holder lets go.
            EXPECT_GE(waited, c.held_ms);
        } else {
            EXPECT_EQ(sim::status::device_busy, result);
            EXPECT_EQ(0u, error_text().find("Unable to obtain lock for exclusive access to the hard disk 0."));
            // The wait on failure is bounded by all attempts with their pauses.
            EXPECT_LE(waited, std::uint64_t{drv::lock_attempts} * drv::lock_retry_pause_ms);
            EXPECT_NE(std::string::npos, log_text().find("Unable to obtain lock for exclusive access"));
            // No read is sent once the lock was not obtained.
            EXPECT_EQ(0u, drv->requests(c.boot_data_route ? sim::QRVSEC_READ_BOOT_DATA
                                                          : sim::QRVSEC_READ_DISK_RAW_SECTORS));
        }
        expect_everything_given_back();
    }
}

// A slow driver still gets all ten attempts: 300 ms per request and 200 ms pauses reach the
// ninth attempt at 4 s, when the lock held elsewhere is free again.
TEST_F(DiskTest, SlowDriverStillGetsTenLockAttempts) {
    for (bool boot_data_route : {true, false}) {
        SCOPED_TRACE(boot_data_route ? "boot data" : "sectors");
        drv = fresh_world(sim::demo_config("Software"));
        const std::uint16_t first = boot_data_route ? 1 : 70;
        if (boot_data_route) drv->hold_boot_data_lock_elsewhere(4000);
        else drv->hold_sector_lock_elsewhere(4000);
        // Each request now costs 300 ms of virtual time. More than four lock requests shows that
        // retries continue after the slow ones, and no more than lock_attempts caps them.
        cfg().request_latency_ms = 300;
        // Counting from here keeps earlier lock requests out of the attempt count.
        const std::uint64_t locks_before =
            drv->requests(boot_data_route ? sim::QRVSEC_ACQUIRE_BOOT_DATA_LOCK : sim::QRVSEC_ACQUIRE_PROTECTED_SECTORS);
        Sector sector{};
        EXPECT_EQ(0u, drv::read_sectors(0, first, 1, sector.data()));
        EXPECT_EQ(first, sector[0]);
        const std::uint64_t attempts =
            drv->requests(boot_data_route ? sim::QRVSEC_ACQUIRE_BOOT_DATA_LOCK : sim::QRVSEC_ACQUIRE_PROTECTED_SECTORS) -
            locks_before;
        EXPECT_GT(attempts, 4u);
        EXPECT_LE(attempts, drv::lock_attempts);
        cfg().request_latency_ms = 0;
        expect_everything_given_back();
    }
}

TEST_F(DiskTest, FailedBootDataReadStillReleasesTheLock) {
    drv->fail_command(sim::QRVSEC_READ_BOOT_DATA, sim::Fault::status(0x8093));
    Sector sector{};
    // The driver's failing status becomes read_sectors' result, and the sentence names the status,
    // first sector and count.
    EXPECT_EQ(0x8093u, drv::read_sectors(0, 1, 1, sector.data()));
    EXPECT_EQ("Read dorvanix boot data failed (status: 0x8093). Sector: 1. Number of Sectors: 1", error_text());
    // The boot-data lock is released exactly once even though the read failed.
    EXPECT_EQ(1u, drv->requests(sim::QRVSEC_RELEASE_BOOT_DATA_LOCK));
    expect_everything_given_back();
}

TEST_F(DiskTest, FailedRawReadStillReleasesTheLockAndClosesTheDisk) {
    drv->fail_command(sim::QRVSEC_READ_DISK_RAW_SECTORS, sim::Fault::windows_error(31));
    Sector sector{};
    // A failed send gives some nonzero result; the lock is still released and the disk closed.
    EXPECT_NE(0u, drv::read_sectors(0, 64, 1, sector.data()));
    EXPECT_EQ(0u, error_text().find("Reading sector 64 failed."));
    EXPECT_EQ(1u, drv->requests(sim::QRVSEC_RELEASE_PROTECTED_SECTORS));
    expect_everything_given_back();
}

TEST_F(DiskTest, MissingDiskIsReported) {
    Sector sector{};
    // Disk 3 is absent from the demo configuration, so the read returns object_not_found and holds
    // nothing.
    EXPECT_EQ(sim::status::object_not_found, drv::read_sectors(3, 64, 1, sector.data()));
    EXPECT_EQ(0u, error_text().find("Access to hard disk 3 failed."));
    expect_everything_given_back();
}

// On a machine without a usable platform the failure is not logged, and asking for the platform
// name on the way does not wipe the read's own sentence.
TEST_F(DiskTest, UnknownPlatformKeepsTheTextButDoesNotLog) {
    cfg().platform_name = "Unknown";
    drv->fail_command(sim::QRVSEC_READ_BOOT_DATA, sim::Fault::status(0x8093));
    Sector sector{};
    EXPECT_EQ(0x8093u, drv::read_sectors(0, 1, 1, sector.data()));
    EXPECT_EQ(0u, error_text().find("Read dorvanix boot data failed"));
    EXPECT_EQ(std::string::npos, log_text().find("Read dorvanix boot data failed"));
}

TEST_F(DiskTest, MissingDriver) {
    dvx::host::machine().unregister_device(sim::device_name);
    Sector sector{};
    // With the device unregistered, the read returns file-not-found along with the driver access
    // sentence.
    EXPECT_EQ(dvx::platform::error_file_not_found, drv::read_sectors(0, 1, 1, sector.data()));
    EXPECT_EQ(0u, error_text().find("Unable to access Security device driver"));
}

}  // namespace
}  // namespace driver_test
