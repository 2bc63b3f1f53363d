// COM task memory on host: malloc with a count of live blocks so tests can see leaks.
#include <atomic>
#include <cstdlib>

#include "platform/com_memory.h"
#include "platform/host/machine.h"

namespace dvx::platform {

namespace {
std::atomic<std::size_t> g_blocks{0};
}

void* task_mem_alloc(std::size_t size) {
    void* p = std::malloc(size ? size : 1);
    if (p) ++g_blocks;
    return p;
}

void task_mem_free(void* p) {
    if (!p) return;
    --g_blocks;
    std::free(p);
}

}  // namespace dvx::platform

namespace dvx::host {
std::size_t task_memory_blocks() { return platform::g_blocks.load(); }
}  // namespace dvx::host
