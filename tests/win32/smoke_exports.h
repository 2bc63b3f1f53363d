// The registry functions the module exports to the suite's other programs, against Wine's
// registry.
#pragma once
#include <windows.h>

namespace dvx::smoke {

void run_registry_export_checks(HMODULE module);

}  // namespace dvx::smoke
