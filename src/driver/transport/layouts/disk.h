// The disk commands: open, close, lock and read of raw sectors and of the boot data.
#pragma once
#include <cstddef>

namespace dvx::driver::disk_layout {
// QRVSEC_OPEN_DISK
inline constexpr std::size_t path = 8;              // u32 address of the UTF-16LE device path
inline constexpr std::size_t path_length = 12;      // u16 bytes
inline constexpr std::size_t disk_handle_out = 14;  // u32 answered
// The commands on an open disk (close, lock, release, read).
inline constexpr std::size_t disk_handle = 8;
// Reads of raw sectors and of the boot data.
inline constexpr std::size_t read_first = 8;
inline constexpr std::size_t read_buffer = 12;
inline constexpr std::size_t read_count = 16;
inline constexpr std::size_t read_low = 20;
inline constexpr std::size_t read_high = 24;
// QRVSEC_CHECK_BOOT_DATA_DISK
inline constexpr std::size_t boot_disk = 8;
}  // namespace dvx::driver::disk_layout
