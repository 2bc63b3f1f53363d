// COM task memory: CoTaskMemAlloc / CoTaskMemFree.
#include <windows.h>
// After <windows.h>, on which it builds.
#include <objbase.h>

#include "platform/com_memory.h"

namespace dvx::platform {

void* task_mem_alloc(std::size_t size) { return CoTaskMemAlloc(size); }

void task_mem_free(void* p) { CoTaskMemFree(p); }

}  // namespace dvx::platform
