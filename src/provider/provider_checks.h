// The decisions of SetUsageScenario that rest on other subsystems: the security driver, the
// platform edition, the logon and unlock policies, and building the tile.
#pragma once
#include <cstdint>

#include "module/com_interfaces.h"

namespace dvx::provider {

// Opens the shared handle on the security driver if it is not open.
bool open_security_driver();
// The platform edition reported by the driver is "Unknown" (without regard to case).
bool platform_is_unknown();
// The logon and unlock policy checks: S_OK to take part, E_NOTIMPL (after the log line) to decline.
com::HRESULT decide_logon();
com::HRESULT decide_unlock();
// Builds and initialises the tile for the scenario into *tile (replacing an earlier one).
com::HRESULT build_tile(std::uint32_t cpus, com::ICredentialProviderCredential** tile);
// The label translated into the system's language, as UTF-16.
const char16_t* translate_label(const char* label);

}  // namespace dvx::provider
