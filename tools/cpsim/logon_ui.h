// Loads the module the way Windows' logon user interface does and drives one scenario.
#pragma once
#include <cstdint>
#include <string>

namespace cpsim {

// Runs scenario cpus (1 logon, 2 unlock, 3 change password, 4 credential prompt) against the
// module at path; prints what a person at the logon screen would see. Returns 0 on a run
// that went as Windows would drive it, non-zero when the module could not be loaded.
// show_layout: also list the field layout of a provider that declined (a developer's view:
// Windows does not ask a declining provider for it).
int run_scenario(const std::string& module_path, std::uint32_t cpus, bool show_layout);

}  // namespace cpsim
