// The boot configuration sector.
#include "driver/queries/boot_config.h"

#include <array>

#include "driver/queries/disk.h"
#include "driver/transport/driver_state.h"

namespace dvx::driver {

namespace {
constexpr std::uint32_t boot_disk = 0;
constexpr std::uint16_t boot_configuration_sector = 1;
}  // namespace

void reload_boot_configuration_sector() {
    auto& state = driver_state();
    state.boot_sector_needed = false;
    std::array<std::uint8_t, sector_size> sector{};
    // The sector is taken only from a read that succeeded; a failed one leaves it empty.
    if (read_sectors(boot_disk, boot_configuration_sector, 1, sector.data()) == 0)
        state.boot_sector = sector;
    else
        state.boot_sector.fill(0);
}

void read_boot_configuration_sector() {
    if (driver_state().boot_sector_needed) reload_boot_configuration_sector();
}

std::uint8_t boot_configuration_byte(std::size_t offset) {
    read_boot_configuration_sector();
    const auto& sector = driver_state().boot_sector;
    return offset < sector.size() ? sector[offset] : 0;
}

std::uint8_t read_oem_version() { return boot_configuration_byte(boot_byte_oem_variant); }

}  // namespace dvx::driver
