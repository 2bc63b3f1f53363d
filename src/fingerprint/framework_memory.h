// The memory functions a verification hands the framework at ModuleAttach: zero-filled global
// memory blocks (GlobalAlloc on Windows), the framework's reference argument unused, in the
// framework's calling convention.
#pragma once
#include "fingerprint/bioapi_types.h"

namespace dvx::fingerprint {

const bioapi::MemoryFuncs& framework_memory_functions();

}  // namespace dvx::fingerprint
