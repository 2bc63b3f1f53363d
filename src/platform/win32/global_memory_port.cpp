// Global memory: GlobalAlloc (GPTR) / GlobalReAlloc (GMEM_MOVEABLE) / GlobalFree.
#include <windows.h>

#include "platform/global_memory.h"

namespace dvx::platform {

void* global_alloc_zeroed(std::uint32_t size) { return GlobalAlloc(GPTR, size); }

void* global_realloc(void* block, std::uint32_t size) { return GlobalReAlloc(block, size, GMEM_MOVEABLE); }

void global_free(void* block) {
    if (block) GlobalFree(block);
}

}  // namespace dvx::platform
