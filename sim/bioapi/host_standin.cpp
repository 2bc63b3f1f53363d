#include "bioapi/host_standin.h"

#include <dlfcn.h>

#include <map>

#include "platform/host/machine.h"

namespace dvx::sim::bioapi {

namespace {

// Framework entry points looked up in the shared library; a name it does not export is simply not
// registered.
constexpr const char* entry_names[] = {
    "BioAPI_Init", "BioAPI_Terminate", "BioAPI_ModuleLoad", "BioAPI_ModuleUnload", "BioAPI_ModuleAttach",
    "BioAPI_ModuleDetach", "BioAPI_QueryDevice", "BioAPI_FreeBIRHandle", "BioAPI_GetBIRFromHandle",
    "BioAPI_GetHeaderFromHandle", "BioAPI_EnableEvents", "BioAPI_SetGUICallbacks", "BioAPI_SetStreamCallback",
    "BioAPI_StreamInputOutput", "BioAPI_Capture", "BioAPI_CreateTemplate", "BioAPI_Process", "BioAPI_VerifyMatch",
    "BioAPI_IdentifyMatch", "BioAPI_Enroll", "BioAPI_Verify", "BioAPI_Identify", "BioAPI_Import",
    "BioAPI_SetPowerMode", "BioAPI_DbOpen", "BioAPI_DbClose", "BioAPI_DbCreate", "BioAPI_DbDelete",
    "BioAPI_DbSetCursor", "BioAPI_DbFreeCursor", "BioAPI_DbStoreBIR", "BioAPI_DbGetBIR", "BioAPI_DbGetNextBIR",
    "BioAPI_DbQueryBIR", "BioAPI_DbDeleteBIR", "BioAPI_EnumModules",
};

struct Library {
    void* handle = nullptr;
    BioSimResetFn reset = nullptr;
    BioSimSetFingerFn set_finger = nullptr;
    BioSimFailCallFn fail_call = nullptr;
    BioSimCountersFn counters = nullptr;
};

// The shared library stays open for the process, as a loaded DLL would.
const Library& library() {
    // Built once on first use; C++ runs this initialization only once even with concurrent
    // callers.
    static const Library lib = [] {
        Library l;
        // RTLD_NOW resolves every symbol at open time and RTLD_LOCAL keeps the library's symbols
        // out of the global namespace.
        l.handle = dlopen(standin_library_path(), RTLD_NOW | RTLD_LOCAL);
        if (!l.handle) return l;
        l.reset = reinterpret_cast<BioSimResetFn>(dlsym(l.handle, "BioSim_Reset"));
        l.set_finger = reinterpret_cast<BioSimSetFingerFn>(dlsym(l.handle, "BioSim_SetFinger"));
        l.fail_call = reinterpret_cast<BioSimFailCallFn>(dlsym(l.handle, "BioSim_FailCall"));
        l.counters = reinterpret_cast<BioSimCountersFn>(dlsym(l.handle, "BioSim_GetCounters"));
        // A library lacking any control function is treated as not opened, so install returns
        // nullptr.
        if (!l.reset || !l.set_finger || !l.fail_call || !l.counters) l.handle = nullptr;
        return l;
    }();
    return lib;
}

}  // namespace

const char* standin_library_path() { return DVX_BIOAPI_STANDIN; }

void StandIn::reset() const { library().reset(); }
void StandIn::put_finger(const std::vector<std::uint8_t>& templ) const {
    library().set_finger(biosim_finger, templ.data(), static_cast<std::uint32_t>(templ.size()));
}
void StandIn::no_finger() const { library().set_finger(biosim_no_finger, nullptr, 0); }
void StandIn::cancel() const { library().set_finger(biosim_cancel, nullptr, 0); }
void StandIn::fail_call(const std::string& entry, std::uint32_t status) const {
    // An empty name becomes nullptr, which BioSim_FailCall treats as clearing the fault.
    library().fail_call(entry.empty() ? nullptr : entry.c_str(), status);
}
BioSimCounters StandIn::counters() const {
    BioSimCounters c{};
    library().counters(&c);
    return c;
}
bool StandIn::balanced() const {
    const BioSimCounters c = counters();
    // init counts only successful Inits and terminate only Terminates that ended one, so rejected
    // calls on either side leave the check unaffected.
    return c.attach == c.detach && c.load == c.unload && c.init == c.terminate && c.allocations == c.frees;
}

std::shared_ptr<StandIn> install(const InstallOptions& options) {
    const Library& lib = library();
    if (!lib.handle) return nullptr;
    std::map<std::string, void*> symbols;
    for (const char* name : entry_names) {
        // A name equal to leave_out is not registered, so the module's lookup of that entry point
        // fails as if the framework lacked it.
        if (options.leave_out == name) continue;
        if (void* address = dlsym(lib.handle, name)) symbols[name] = address;
    }
    host::machine().register_library("bioapi100.dll", std::move(symbols));
    // Each install starts with no finger, no fault, zero counters and no sessions.
    lib.reset();
    return std::make_shared<StandIn>();
}

}  // namespace dvx::sim::bioapi
