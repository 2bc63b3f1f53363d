// Global memory on host: the C heap (the simulated framework frees only through the
// application's own functions).
#include <cstdlib>

#include "platform/global_memory.h"

namespace dvx::platform {

void* global_alloc_zeroed(std::uint32_t size) { return std::calloc(1, size ? size : 1); }

void* global_realloc(void* block, std::uint32_t size) { return std::realloc(block, size ? size : 1); }

void global_free(void* block) { std::free(block); }

}  // namespace dvx::platform
