// The COM side of the smoke test: class object, class factory and provider, driven through the
// module's interface declarations (no Windows headers here).
#pragma once

namespace dvx::smoke {

struct ModuleEntries {
    void* dll_get_class_object;
    void* dll_can_unload_now;
    void (*task_mem_free)(void*);  // CoTaskMemFree
};

void run_com_checks(const ModuleEntries& entries);

}  // namespace dvx::smoke
