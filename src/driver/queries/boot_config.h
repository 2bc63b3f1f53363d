// The boot configuration sector (sector 1 of disk 0), read through the driver once and kept.
#pragma once
#include <cstddef>
#include <cstdint>

namespace dvx::driver {

inline constexpr std::size_t boot_byte_oem_variant = 106;
inline constexpr std::size_t boot_byte_password_rules = 213;

// Password rule bits of byte 213.
inline constexpr std::uint8_t rule_password_lower = 0x09;
inline constexpr std::uint8_t rule_password_upper = 0x12;
inline constexpr std::uint8_t rule_user_id_lower = 0x20;
inline constexpr std::uint8_t rule_user_id_upper = 0x40;
inline constexpr std::uint8_t rule_no_character_restriction = 0x04;
inline constexpr std::uint8_t rule_second_character_set = 0x80;

// Loads the sector when it has not been loaded yet. A failed read leaves it all zero.
void read_boot_configuration_sector();
// Loads it again whatever was loaded before (password changes).
void reload_boot_configuration_sector();
// One byte of the sector, loading it first when needed.
std::uint8_t boot_configuration_byte(std::size_t offset);

// Byte 106, the OEM variant.
std::uint8_t read_oem_version();

}  // namespace dvx::driver
