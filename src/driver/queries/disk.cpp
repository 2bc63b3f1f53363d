// Sector reads through the security driver: boot-data route or protected-sectors route.
#include "driver/queries/disk.h"

#include <array>
#include <cstring>
#include <span>

#include "diag/error_text.h"
#include "diag/format.h"
#include "diag/log.h"
#include "driver/transport/channel.h"
#include "driver/transport/driver_state.h"
#include "driver/transport/layouts/disk.h"
#include "driver/queries/machine_queries.h"
#include "platform/clock.h"
#include "platform/device.h"
#include "platform/process.h"
#include "util/byte_cursor.h"

namespace dvx::driver {

namespace {

namespace at = disk_layout;

constexpr std::size_t device_path_chars = 25;

// A disk command: success needs the send and status 0; the status is kept as the disk status.
bool send_disk(platform::Handle device, qrvsec_req& block) {
    // Success comes from the send result alone.
    const SendResult sent = send_direct(device, block, false);
    // The block status is kept even when the send fails, so callers can report it.
    driver_state().disk_status = block.qrvsec_status();
    return sent.ok();
}

// A boot data command: the Windows error of a failed send, else the status.
std::uint32_t send_boot(platform::Handle device, qrvsec_req& block) { return send_direct(device, block, false).code(); }

// Used for the boot-data lock commands, which carry nothing but the command.
std::uint32_t boot_command(platform::Handle device, std::uint32_t command) {
    qrvsec_req block;
    block.prepare(command, preset_direct);
    return send_boot(device, block);
}

class SectorReader {
public:
    // The buffer is taken to hold count whole sectors; nothing here checks its real size.
    SectorReader(platform::Handle device, std::uint32_t disk, std::uint16_t first, std::uint16_t count, void* buffer)
        : device_(device),
          disk_(disk),
          first_(first),
          count_(count),
          buffer_(static_cast<std::uint8_t*>(buffer), static_cast<std::size_t>(count) * sector_size) {}

    std::uint32_t run() {
        // Only sectors below the first unprotected one may use the boot-data route, and only when
        // the driver confirms the disk holds boot data; otherwise boot_route_ stays false and the
        // protected-sectors route is used.
        if (first_ < first_unprotected_sector) {
            qrvsec_req block;
            block.prepare(QRVSEC_CHECK_BOOT_DATA_DISK, preset_direct);
            block.set_u32(at::boot_disk, disk_);
            boot_route_ = send_boot(device_, block) == 0;
        }
        // The disk is opened on both routes and closed after the read whatever it returned.
        if (!open_disk()) {
            const std::uint32_t status = driver_state().disk_status;
            diag::set_error_text_with_code(status, "Access to hard disk %d failed.", disk_);
            return status;
        }
        const std::uint32_t result = read_locked();
        close_disk();
        return result;
    }

private:
    bool open_disk() {
        char narrow[device_path_chars];
        // The path is built in narrow characters first; format_to's return value gives the number
        // of characters written.
        const std::size_t length = diag::format_to(narrow, sizeof narrow, "\\??\\PhysicalDrive%lu", disk_);
        std::array<std::uint8_t, device_path_chars * 2> path{};
        util::ByteWriter w(path);
        // Each byte becomes a little-endian 16-bit unit, so the ASCII path turns into the wide
        // form the driver reads.
        for (std::size_t i = 0; i < length; ++i) w.le16(static_cast<std::uint8_t>(narrow[i]));
        const platform::BufferAddress address(path.data(), (length + 1) * 2);
        qrvsec_req block;
        block.prepare(QRVSEC_OPEN_DISK, preset_direct);
        block.set_u32(at::path, address.address());
        block.set_u16(at::path_length, static_cast<std::uint16_t>(length * 2));
        if (!send_disk(device_, block)) return false;
        disk_handle_ = block.u32(at::disk_handle_out);
        return true;
    }

    void close_disk() {
        qrvsec_req block;
        block.prepare(QRVSEC_CLOSE_DISK, preset_direct);
        block.set_u32(at::disk_handle, disk_handle_);
        send_disk(device_, block);
    }

    std::uint32_t try_lock() {
        if (boot_route_) return boot_command(device_, QRVSEC_ACQUIRE_BOOT_DATA_LOCK);
        qrvsec_req block;
        block.prepare(QRVSEC_ACQUIRE_PROTECTED_SECTORS, preset_direct);
        block.set_u32(at::disk_handle, disk_handle_);
        if (send_disk(device_, block)) return 0;
        const std::uint32_t status = driver_state().disk_status;
        // A failed send whose status is 0 is still reported as 0xFFFFFFFF, so a failure never
        // reads as success.
        return status ? status : 0xFFFFFFFF;
    }

    // Ten attempts with a pause after each failed one, however long the driver takes to answer.
    std::uint32_t take_lock() {
        for (std::uint32_t attempt = 1;; ++attempt) {
            const std::uint32_t code = try_lock();
            if (code == 0) return 0;
            // The code from the last attempt is what take_lock returns.
            if (attempt >= lock_attempts) return code;
            platform::sleep_ms(lock_retry_pause_ms);
        }
    }

    void fill_read(qrvsec_req& block, std::uint32_t command, std::uint32_t first_field, std::uint32_t address) const {
        // The byte offset of the first sector is first_ * sector_size, worked in 64 bits.
        const std::uint64_t offset = static_cast<std::uint64_t>(first_) * sector_size;
        block.prepare(command, preset_direct);
        block.set_u32(at::read_first, first_field);
        block.set_u32(at::read_buffer, address);
        block.set_u32(at::read_count, static_cast<std::uint32_t>(buffer_.size()));
        block.set_u32(at::read_low, static_cast<std::uint32_t>(offset));
        // Only the boot route gets the high 32 bits of the offset; the raw route gets 0.
        block.set_u32(at::read_high, boot_route_ ? static_cast<std::uint32_t>(offset >> 32) : 0);
    }

    std::uint32_t read() {
        const platform::BufferAddress address(buffer_);
        qrvsec_req block;
        if (boot_route_) {
            // On the boot route the first field names the disk number; the raw route passes the
            // disk handle instead.
            fill_read(block, QRVSEC_READ_BOOT_DATA, disk_, address.address());
            const std::uint32_t result = send_boot(device_, block);
            if (result != 0)
                diag::set_error_text("Read dorvanix boot data failed (status: 0x%X). Sector: %I64u. Number of Sectors: %lu",
                                     result, static_cast<std::uint64_t>(first_), static_cast<std::uint32_t>(count_));
            return result;
        }
        fill_read(block, QRVSEC_READ_DISK_RAW_SECTORS, disk_handle_, address.address());
        if (send_disk(device_, block)) return 0;
        const std::uint32_t status = driver_state().disk_status;
        diag::set_error_text_with_code(status, "Reading sector %lu failed.", static_cast<std::uint32_t>(first_));
        return status ? status : 0xFFFFFFFF;
    }

    std::uint32_t release_lock(std::uint32_t result) {
        if (boot_route_) {
            // A failed release is the result unless the read already failed.
            const std::uint32_t released = boot_command(device_, QRVSEC_RELEASE_BOOT_DATA_LOCK);
            return result != 0 ? result : released;
        }
        qrvsec_req block;
        block.prepare(QRVSEC_RELEASE_PROTECTED_SECTORS, preset_direct);
        block.set_u32(at::disk_handle, disk_handle_);
        // On this route a failed release is only logged, and the read's result stands.
        if (!send_disk(device_, block))
            diag::log_line("Failed to release lock for protected disk sectors (status=0x%X).", driver_state().disk_status);
        return result;
    }

    std::uint32_t read_locked() {
        const std::uint32_t lock = take_lock();
        if (lock != 0) {
            diag::set_error_text_with_code(lock, "Unable to obtain lock for exclusive access to the hard disk %d.", disk_);
            return lock;
        }
        // The lock is released only when it was taken, and the read's result goes through
        // release_lock.
        return release_lock(read());
    }

    platform::Handle device_;
    std::uint32_t disk_;
    std::uint16_t first_;
    std::uint16_t count_;
    std::span<std::uint8_t> buffer_;
    bool boot_route_ = false;
    std::uint32_t disk_handle_ = 0;
};

bool is_unknown_platform(const char* name) {
    // A null or empty name counts as unknown.
    if (!name || name[0] == '\0') return true;
    constexpr const char unknown[] = "unknown";
    // The comparison includes the terminator, so only "unknown" in any letter case matches;
    // "unknown2" does not.
    for (std::size_t i = 0; i < sizeof unknown; ++i) {
        const char c = name[i];
        const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower != unknown[i]) return false;
    }
    return true;
}

// Logs a failure unless the machine has no usable Dorvanix platform. Asking for the platform
// name is a query of its own that clears the last-error text, so the text is kept aside.
void log_failure() {
    char saved[diag::error_text_size];
    // The saved text is cut to the buffer and always terminated.
    std::strncpy(saved, diag::error_text(), sizeof saved - 1);
    saved[sizeof saved - 1] = '\0';
    const bool known = !is_unknown_platform(get_platform_name());
    diag::set_error_text("%s", saved);
    if (known) diag::log_line("%s", saved);
}

}  // namespace

std::uint32_t read_sectors(std::uint32_t disk, std::uint16_t first_sector, std::uint16_t sector_count, void* buffer) {
    diag::clear_error_text();
    std::uint32_t result = 0;
    DeviceHandle device;
    // A null buffer is accepted when no sectors are asked for.
    if (!buffer && sector_count != 0) {
        diag::set_error_text_with_code(platform::error_invalid_parameter, "Reading sector %lu failed.",
                                       static_cast<std::uint32_t>(first_sector));
        result = platform::error_invalid_parameter;
    } else if (!device.open_any()) {
        result = device.open_error();
        diag::set_error_text_with_code(result, "Unable to access Security device driver");
    } else {
        result = SectorReader(device.get(), disk, first_sector, sector_count, buffer).run();
    }
    // Any error text left by the steps above is logged, and a result that is still 0 becomes
    // 0xFFFFFFFF, so a failure that set a message never returns 0.
    if (!diag::error_text_is_empty()) {
        log_failure();
        if (result == 0) result = 0xFFFFFFFF;
    }
    return result;
}

}  // namespace dvx::driver
