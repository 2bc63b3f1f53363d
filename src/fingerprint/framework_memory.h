// What a verification round hands the framework: the framework version it asks for, the sensor
// module's identifier, and the memory functions at ModuleAttach (zero-filled global memory blocks,
// GlobalAlloc on Windows, the framework's reference argument unused, in the framework's calling
// convention).
#pragma once
#include "fingerprint/bioapi_types.h"

namespace dvx::fingerprint {

const bioapi::Version& framework_version();
const bioapi::Uuid* sensor_module_id();
const bioapi::MemoryFuncs& framework_memory_functions();

}  // namespace dvx::fingerprint
