// COM task memory: what is handed to the logon user interface is allocated here and freed by it.
#pragma once
#include <cstddef>

namespace dvx::platform {

void* task_mem_alloc(std::size_t size);
void task_mem_free(void* p);

}  // namespace dvx::platform
