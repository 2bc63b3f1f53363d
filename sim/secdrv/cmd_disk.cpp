// Physical disks opened inside the driver, raw sector access behind the protected-sectors lock,
// and the driver's copy of the boot data behind the boot data lock.
#include <algorithm>
#include <string>
#include <string_view>

#include "secdrv/sim_state.h"

namespace dvx::sim::secdrv {

namespace {

Disk* disk_by_number(Call& c, std::uint32_t number) {
    auto it = c.cfg().disks.find(number);
    return it == c.cfg().disks.end() ? nullptr : &it->second;
}

// The disk behind the disk handle at offset 8 of this connection.
bool disk_of(Call& c, std::uint32_t* number) {
    auto it = c.h.disks.find(c.blk.u32(8));
    if (it == c.h.disks.end()) return false;
    *number = it->second;
    return true;
}

// "\??\PhysicalDrive<n>" in UTF-16LE → n.
bool parse_drive_path(std::span<const std::uint8_t> path, std::uint32_t* number) {
    static constexpr std::string_view prefix = "\\??\\PhysicalDrive";
    if (path.size() % 2 != 0) return false;
    std::string text;
    for (std::size_t i = 0; i < path.size(); i += 2) {
        // Each UTF-16 unit must be a non-zero ASCII character with a zero high byte. Anything else
        // rejects the whole path.
        if (path[i + 1] != 0 || path[i] == 0 || path[i] >= 0x80) return false;
        text.push_back(static_cast<char>(path[i]));
    }
    if (text.size() <= prefix.size() || text.size() > prefix.size() + 3 || text.compare(0, prefix.size(), prefix) != 0)
        return false;
    std::uint32_t n = 0;
    for (char ch : text.substr(prefix.size())) {
        if (ch < '0' || ch > '9') return false;
        n = n * 10 + static_cast<std::uint32_t>(ch - '0');
    }
    *number = n;
    return true;
}

std::uint32_t open_disk(Call& c) {
    std::span<const std::uint8_t> path;
    std::uint32_t number = 0;
    if (!c.input(c.blk.u32(8), c.blk.u16(12), &path) || path.empty() || !parse_drive_path(path, &number))
        return status::invalid_parameter;
    if (!disk_by_number(c, number)) return status::object_not_found;
    // The handle counter is shared by all connections, but the handle is recorded only in this
    // one. Opening the same disk twice gives two handles. The handle goes back at offset 14.
    const std::uint32_t handle = c.st.next_disk_handle++;
    c.h.disks[handle] = number;
    c.blk.put_u32(14, handle);
    return status::ok;
}

// Checks a byte range of whole sectors inside the disk (limited to `limit` bytes when non-zero).
bool sector_range(const Disk& d, std::uint32_t count, std::uint64_t offset, std::uint64_t limit) {
    // With `limit` 0 the whole image counts. Checking `offset <= end` before `end - offset` keeps
    // the subtraction from wrapping.
    const std::uint64_t end = limit ? std::min<std::uint64_t>(limit, d.image.size()) : d.image.size();
    return count > 0 && count % sector_size == 0 && offset % sector_size == 0 && offset <= end && count <= end - offset;
}

std::uint32_t raw_sectors(Call& c, bool write) {
    std::uint32_t number = 0;
    if (!disk_of(c, &number)) return status::invalid_parameter;
    Disk& d = c.cfg().disks[number];
    const std::uint32_t count = c.blk.u32(16);
    // The 64-bit offset is assembled from the low word at 20 and the high word at 24.
    const std::uint64_t offset = c.blk.u32(20) | (static_cast<std::uint64_t>(c.blk.u32(24)) << 32);
    if (!sector_range(d, count, offset, 0)) return status::invalid_parameter;
    // Only the start offset is compared with the protected area. A range starting below
    // `protected_sectors * sector_size` needs this connection's sector lock.
    const bool touches_protected = offset < static_cast<std::uint64_t>(d.protected_sectors) * sector_size;
    // Without the lock, a write reports `write_protected` and a read reports `access_denied`.
    if (touches_protected && !c.h.sector_locks.count(number)) return write ? status::write_protected : status::access_denied;
    const auto at = d.image.begin() + static_cast<std::ptrdiff_t>(offset);
    if (write) {
        std::span<const std::uint8_t> in;
        if (!c.input(c.blk.u32(12), count, &in)) return status::invalid_parameter;
        std::copy(in.begin(), in.end(), at);
    } else {
        std::span<std::uint8_t> out;
        if (!c.output(c.blk.u32(12), count, &out)) return status::invalid_parameter;
        std::copy_n(at, count, out.begin());
    }
    return status::ok;
}

std::uint32_t acquire_sectors(Call& c) {
    std::uint32_t number = 0;
    if (!disk_of(c, &number)) return status::invalid_parameter;
    // Acquiring a lock this connection already holds succeeds again. Otherwise `device_busy` comes
    // back whenever the shared state reports the disk busy.
    if (c.h.sector_locks.count(number)) return status::ok;
    if (c.st.sector_lock_busy(c.h, number)) return status::device_busy;
    c.h.sector_locks.insert(number);
    return status::ok;
}

std::uint32_t release_sectors(Call& c) {
    std::uint32_t number = 0;
    // Releasing fails unless the handle is known and this connection holds the disk's lock.
    if (!disk_of(c, &number) || !c.h.sector_locks.erase(number)) return status::invalid_parameter;
    return status::ok;
}

std::uint32_t close_disk(Call& c) { return c.h.disks.erase(c.blk.u32(8)) ? status::ok : status::invalid_parameter; }

std::uint32_t check_boot_data_disk(Call& c) {
    // The word at offset 8 is a disk number here, not a handle.
    const Disk* d = disk_by_number(c, c.blk.u32(8));
    return d && d->keeps_boot_data ? status::ok : status::not_available;
}

std::uint32_t acquire_boot_data_lock(Call& c) {
    // The boot data lock is a per-connection flag. Taking it again on the same connection
    // succeeds.
    if (c.h.boot_data_lock) return status::ok;
    if (c.st.boot_data_lock_busy(c.h)) return status::device_busy;
    c.h.boot_data_lock = true;
    return status::ok;
}

std::uint32_t release_boot_data_lock(Call& c) {
    if (!c.h.boot_data_lock) return status::invalid_parameter;
    c.h.boot_data_lock = false;
    return status::ok;
}

std::uint32_t read_boot_data(Call& c) {
    if (!c.h.boot_data_lock) return status::access_denied;
    const Disk* d = disk_by_number(c, c.blk.u32(8));
    if (!d || !d->keeps_boot_data) return status::not_available;
    const std::uint32_t count = c.blk.u32(16);
    const std::uint64_t offset = c.blk.u32(20) | (static_cast<std::uint64_t>(c.blk.u32(24)) << 32);
    // Reads are confined to the protected sectors. A disk with none rejects every read.
    const std::uint64_t limit = static_cast<std::uint64_t>(d->protected_sectors) * sector_size;
    std::span<std::uint8_t> out;
    if (limit == 0 || !sector_range(*d, count, offset, limit) || !c.output(c.blk.u32(12), count, &out))
        return status::invalid_parameter;
    const auto at = d->image.begin() + static_cast<std::ptrdiff_t>(offset);
    std::copy_n(at, count, out.begin());
    return status::ok;
}

}  // namespace

void add_disk_handlers(HandlerTable& t) {
    t[QRVSEC_OPEN_DISK] = open_disk;
    t[QRVSEC_ACQUIRE_PROTECTED_SECTORS] = acquire_sectors;
    t[QRVSEC_READ_DISK_RAW_SECTORS] = [](Call& c) { return raw_sectors(c, false); };
    t[QRVSEC_WRITE_DISK_RAW_SECTORS] = [](Call& c) { return raw_sectors(c, true); };
    t[QRVSEC_RELEASE_PROTECTED_SECTORS] = release_sectors;
    t[QRVSEC_CLOSE_DISK] = close_disk;
    t[QRVSEC_CHECK_BOOT_DATA_DISK] = check_boot_data_disk;
    t[QRVSEC_ACQUIRE_BOOT_DATA_LOCK] = acquire_boot_data_lock;
    t[QRVSEC_RELEASE_BOOT_DATA_LOCK] = release_boot_data_lock;
    t[QRVSEC_READ_BOOT_DATA] = read_boot_data;
}

}  // namespace dvx::sim::secdrv
