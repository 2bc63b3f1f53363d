// Dynamic library port: LoadLibraryA / GetProcAddress / FreeLibrary.
#include "platform/library.h"
#include "platform/win32/win32_handles.h"

namespace dvx::platform {

// A failed LoadLibraryA gives invalid_handle, never a null module, so callers test against
// invalid_handle only.
Handle library_load(std::string_view name) {
    const HMODULE m = LoadLibraryA(win32::z(name).c_str());
    return m ? win32::from_module(m) : invalid_handle;
}

void* library_symbol(Handle library, std::string_view name) {
    return reinterpret_cast<void*>(GetProcAddress(win32::to_module(library), win32::z(name).c_str()));
}

void library_free(Handle library) {
    // Both invalid_handle and 0 mean no library, so freeing the result of a failed load does
    // nothing.
    if (library != invalid_handle && library != 0) FreeLibrary(win32::to_module(library));
}

}  // namespace dvx::platform
