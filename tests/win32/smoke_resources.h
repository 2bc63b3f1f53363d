// The module's resources as Windows reads them: the version resource and the tile image.
#pragma once
#include <windows.h>

namespace dvx::smoke {

void run_resource_checks(HMODULE module, const char* path);

}  // namespace dvx::smoke
