// Reading disk sectors through the security driver, which guards the first sectors of the boot
// disk: from the driver's copy of the boot data, or from the disk under the driver's lock on the
// protected sectors.
#pragma once
#include <cstdint>

namespace dvx::driver {

inline constexpr std::uint16_t first_unprotected_sector = 63;
inline constexpr std::uint32_t lock_attempts = 10;
inline constexpr std::uint32_t lock_retry_pause_ms = 200;

// `buffer` holds sector_count × 512 bytes. 0 on success, else a Windows error, a driver status,
// or 0xFFFFFFFF; the last-error text then says what failed.
std::uint32_t read_sectors(std::uint32_t disk, std::uint16_t first_sector, std::uint16_t sector_count, void* buffer);

}  // namespace dvx::driver
