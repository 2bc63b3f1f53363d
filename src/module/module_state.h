// Process-wide state of the loaded module: its handle, the module reference count (live
// providers and tiles plus server locks) and whether this is the first load since boot.
#pragma once
#include <cstdint>

#include "platform/types.h"

namespace dvx::module {

struct ModuleState {
    platform::Handle instance = 0;
    volatile std::int32_t reference_count = 0;
    std::uint32_t after_reboot_flag = 0;
};

ModuleState& module_state();

// Interlocked change of the module reference count, with its debug line; returns the new count.
std::int32_t dll_add_ref();
std::int32_t dll_release();

// S_FALSE while anything holds the module, else S_OK.
std::int32_t dll_can_unload_now();

// Clears every subsystem's process-wide state (module unload and tests share this path).
void reset_process_state();

}  // namespace dvx::module
