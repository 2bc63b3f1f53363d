// COM task memory on host: malloc with a count of live blocks so tests can see leaks.
#include <malloc.h>

#include <atomic>
#include <cstdlib>

#include "platform/com_memory.h"
#include "platform/host/machine.h"

namespace dvx::platform {

namespace {
std::atomic<std::size_t> g_blocks{0};
std::atomic<void (*)(const void*, std::size_t)> g_free_observer{nullptr};
}

void* task_mem_alloc(std::size_t size) {
    void* p = std::malloc(size ? size : 1);
    if (p) ++g_blocks;
    return p;
}

void task_mem_free(void* p) {
    if (!p) return;
    --g_blocks;
    if (auto observer = g_free_observer.load()) observer(p, malloc_usable_size(p));
    std::free(p);
}

}  // namespace dvx::platform

namespace dvx::host {
std::size_t task_memory_blocks() { return platform::g_blocks.load(); }
void set_task_memory_free_observer(void (*observer)(const void*, std::size_t)) {
    platform::g_free_observer.store(observer);
}
}  // namespace dvx::host
