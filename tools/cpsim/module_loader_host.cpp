// The host's loader: the module is a shared library (libdvxcp.so) on the simulated machine.
#include <dlfcn.h>

#include "module_loader.h"
#include "platform/host/machine.h"
#include "version_info.h"

namespace cpsim {

namespace {

// The reasons DllMain receives, with the same values as Windows' DLL_PROCESS_DETACH and
// DLL_PROCESS_ATTACH.
constexpr std::uint32_t process_detach = 0, process_attach = 1;

template <class Entry>
Entry entry_point(void* library, const char* name) {
    // dlsym gives null for a missing name, which load_module checks for each of the three entry
    // points.
    return reinterpret_cast<Entry>(dlsym(library, name));
}

// The module's handle: the number the simulated machine registers it under, with the path and
// version resource the module reads about itself on Windows.
void* register_on_machine() {
    dvx::host::ModuleInfo info;
    info.path = "C:\\Windows\\System32\\dvxcp.dll";
    info.has_version = true;
    namespace v = dvx::version;
    info.fixed = {v::fixed_signature,   v::fixed_struc_version, v::file_version_ms,       v::file_version_ls,
                  v::product_version_ms, v::product_version_ls, DVX_VERSION_FLAGS_MASK, DVX_VERSION_FLAGS,
                  DVX_VERSION_OS,        DVX_VERSION_FILE_TYPE, DVX_VERSION_FILE_SUBTYPE, 0, 0};
    info.language = DVX_VERSION_LANGUAGE;
    info.code_page = DVX_VERSION_CODE_PAGE;
    for (const auto& s : v::strings) info.strings[s.name] = s.value;
    // The handle is the machine's registration number cast to a pointer, not an address in the
    // module.
    return reinterpret_cast<void*>(dvx::host::machine().register_module(info));  // NOLINT(performance-no-int-to-ptr)
}

}  // namespace

bool load_module(const std::string& path, LoadedModule* module, std::string* error) {
    *module = {};
    // RTLD_NOW resolves every symbol here, so an unresolved one fails the load rather than a later
    // call.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        *error = "cannot load the module " + path + ": " + dlerror();
        return false;
    }
    module->dll_main = entry_point<ProcessEntry>(library, "DllMain");
    module->get_class_object = entry_point<GetClassObjectEntry>(library, "DllGetClassObject");
    module->can_unload_now = entry_point<CanUnloadNowEntry>(library, "DllCanUnloadNow");
    // All three are required: on any missing one the library is closed and *module cleared,
    // leaving nothing loaded.
    if (!module->dll_main || !module->get_class_object || !module->can_unload_now) {
        *error = "the module lacks its COM entry points";
        dlclose(library);
        *module = {};
        return false;
    }
    module->library = library;
    // Registered only once the entry points are found, and before DllMain, whose attach receives
    // this handle.
    module->instance = register_on_machine();
    module->dll_main(module->instance, process_attach, nullptr);
    return true;
}

void unload_module(LoadedModule* module) {
    // A null library means nothing is loaded, so a second unload does nothing.
    if (!module->library) return;
    // Detach must come before dlclose, after which dll_main points into unmapped code.
    module->dll_main(module->instance, process_detach, nullptr);
    dlclose(module->library);
    *module = {};
}

void set_module_machine(const std::string&) {}

}  // namespace cpsim
