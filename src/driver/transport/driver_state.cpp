// The one instance of the driver interface's process-wide state.
#include "driver/transport/driver_state.h"

#include "driver/transport/channel.h"
#include "util/wipe.h"

namespace dvx::driver {

namespace {
DriverState g_state;
}

DriverState& driver_state() { return g_state; }

// The shared handle is closed before the wipe, which would lose it; reassigning DriverState{}
// afterwards restores defaults such as invalid_handle and boot_sector_needed = true.
void reset_driver_state() {
    close_shared_driver_handle();
    util::secure_wipe(&g_state, sizeof g_state);
    g_state = DriverState{};
}

std::uint32_t last_driver_status() { return g_state.last_driver_status; }
std::uint32_t last_windows_error() { return g_state.last_windows_error; }
std::uint32_t get_disk_status() { return g_state.disk_status; }

// Each null pointer is skipped, so callers ask only for the parts they need.
void get_low_level_status(std::uint32_t* windows_error, std::uint32_t* driver_status, std::uint32_t* sub_status) {
    if (windows_error) *windows_error = g_state.low_level.windows_error;
    if (driver_status) *driver_status = g_state.low_level.driver_status;
    if (sub_status) *sub_status = g_state.low_level.sub_status;
}

}  // namespace dvx::driver
