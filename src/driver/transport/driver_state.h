// Process-wide state of the security driver interface, kept in one place: the last statuses of
// each request family, the shared driver handle, the status-text buffer, the platform name and
// the boot configuration sector. Driven from one thread at a time, not locked.
#pragma once
#include <array>
#include <cstdint>

#include "platform/types.h"

namespace dvx::driver {

// The outcome of the most recent low-level request.
struct LowLevelStatus {
    std::uint32_t windows_error = 0;
    std::uint32_t driver_status = 0;
    std::uint32_t sub_status = 0;
};

inline constexpr std::size_t status_text_size = 1024;
inline constexpr std::size_t platform_name_length = 16;
inline constexpr std::size_t sector_size = 512;
inline constexpr std::size_t user_id_chars = 16;

struct DriverState {
    // Direct requests (queries, crypto wrappers).
    std::uint32_t last_driver_status = 0;
    std::uint32_t last_windows_error = 0;
    // Low-level layer.
    LowLevelStatus low_level{};
    // Token-family crypto requests.
    std::uint32_t token_driver_status = 0;
    std::uint32_t token_windows_error = 0;
    // Disk commands.
    std::uint32_t disk_status = 0;

    platform::Handle shared_handle = platform::invalid_handle;
    char status_text[status_text_size] = {};
    char platform_name[platform_name_length + 1] = {};
    // The platform name does not change while the driver runs: once read, it is kept.
    bool platform_name_known = false;
    // The driver's generation (DriverGeneration) and the pre-boot user id it named, once known.
    std::uint8_t generation = 0;
    char preboot_user_id[user_id_chars + 1] = {};
    std::array<std::uint8_t, sector_size> boot_sector{};
    bool boot_sector_needed = true;
};

DriverState& driver_state();
// Closes the shared driver handle and forgets every status, cache and buffer (module unload, tests).
void reset_driver_state();

std::uint32_t last_driver_status();
std::uint32_t last_windows_error();
std::uint32_t get_disk_status();
void get_low_level_status(std::uint32_t* windows_error, std::uint32_t* driver_status, std::uint32_t* sub_status);

}  // namespace dvx::driver
