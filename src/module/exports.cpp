// The COM entry points the module exports: the entry point, the class object and the unload
// question. No exception crosses here.
#include <cstdint>

#include "module/class_factory.h"
#include "module/entry_point.h"
#include "module/module_state.h"
#include "util/export.h"

using dvx::com::GUID;
using dvx::com::HRESULT;

extern "C" {

DVX_EXPORT int DVX_STDCALL DllMain(void* instance, std::uint32_t reason, void* /*reserved*/) {
    return dvx::module::dll_entry(reinterpret_cast<dvx::platform::Handle>(instance), reason);
}

DVX_EXPORT HRESULT DVX_STDCALL DllGetClassObject(const GUID* clsid, const GUID* iid, void** ppv) {
    if (!clsid || !iid) return dvx::com::E_INVALIDARG;
    return dvx::module::dll_get_class_object(*clsid, *iid, ppv);
}

DVX_EXPORT HRESULT DVX_STDCALL DllCanUnloadNow() { return dvx::module::dll_can_unload_now(); }

}  // extern "C"
