// Windows' own loader (cpsim.exe): LoadLibraryW runs the module's process attach, FreeLibrary
// its process detach.
#include <windows.h>

#include "module_loader.h"

namespace cpsim {

namespace {

std::wstring wide_path(const std::string& path) {
    const int size = static_cast<int>(path.size());
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), size, nullptr, 0);
    if (n <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), size, wide.data(), n);
    return wide;
}

template <class Entry>
Entry entry_point(HMODULE library, const char* name) {
    return reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

}  // namespace

bool load_module(const std::string& path, LoadedModule* module, std::string* error) {
    *module = {};
    const std::wstring wide = wide_path(path);
    if (wide.empty() && !path.empty()) {
        *error = "cannot load the module " + path + ": the path is not valid UTF-8";
        return false;
    }
    const HMODULE library = LoadLibraryW(wide.c_str());
    if (!library) {
        *error = "cannot load the module " + path + ": Windows error " + std::to_string(GetLastError());
        return false;
    }
    module->get_class_object = entry_point<GetClassObjectEntry>(library, "DllGetClassObject");
    module->can_unload_now = entry_point<CanUnloadNowEntry>(library, "DllCanUnloadNow");
    if (!module->get_class_object || !module->can_unload_now) {
        *error = "the module lacks its COM entry points";
        FreeLibrary(library);
        *module = {};
        return false;
    }
    module->library = library;
    module->instance = library;
    return true;
}

void unload_module(LoadedModule* module) {
    if (!module->library) return;
    FreeLibrary(static_cast<HMODULE>(module->library));
    *module = {};
}

}  // namespace cpsim
