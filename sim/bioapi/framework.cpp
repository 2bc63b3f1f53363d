// The framework's life cycle: Init and Terminate, the sensor module's ModuleLoad and
// ModuleUnload, ModuleAttach and ModuleDetach with the application's memory functions. A fault
// injected at an acquiring call (Init, ModuleLoad, ModuleAttach) takes nothing; one injected at
// a releasing call (ModuleDetach, ModuleUnload, Terminate) releases and still reports it.
#include <cstring>

#include "bioapi/standin_state.h"

namespace standin {

namespace {
constexpr u8 module_uuid[16] = {'U', 'P', 'E', 'K', 'E', 's', 's', 'T', 'f', 'm', 'M', 'u', 'l', 't', 'i', 0};
constexpr u32 work_area_size = 64;

// Accepts only version 1.10 exactly; a null pointer or {1, 1} gives false.
bool version_1_10(const Version* v) { return v && v->major == 1 && v->minor == 10; }
}  // namespace

State& state() {
    static State s;
    return s;
}

// The fault persists: every call to that entry returns the status until BioSim_FailCall clears it
// or BioSim_Reset runs; with no fault this returns 0, the ok status.
u32 injected(const char* entry) {
    const State& s = state();
    return !s.fault_entry.empty() && s.fault_entry == entry ? s.fault_status : 0;
}

bool known_module(const u8* uuid) { return uuid && std::memcmp(uuid, module_uuid, sizeof module_uuid) == 0; }

// Goes through the session's calloc, so the block arrives zeroed; only blocks actually returned
// are counted.
void* take_memory(Session& s, u32 size) {
    void* block = s.memory.calloc_fn(1, size, s.memory.alloc_ref);
    if (block) ++state().counters.allocations;
    return block;
}

// A null block is neither freed nor counted, keeping frees equal to allocations.
void give_back(Session& s, void* block) {
    if (!block) return;
    s.memory.free_fn(block, s.memory.alloc_ref);
    ++state().counters.frees;
}

}  // namespace standin

using namespace standin;

STANDIN_EXPORT Return STANDIN_BIOAPI BioAPI_Init(const Version* version, u32 reserved1, const void* reserved2,
                                                  u32 reserved3, const void* reserved4) {
    // Checked before anything else, so an injected fault leaves init_depth and the counters
    // untouched.
    if (const u32 e = injected("BioAPI_Init")) return e;
    if (!version) return standin_status::invalid_pointer;
    if (!version_1_10(version)) return standin_status::incompatible_version;
    if (reserved1 || reserved2 || reserved3 || reserved4) return standin_status::invalid_pointer;
    // Init nests: two successful Inits need two Terminates before init_depth is back at 0.
    ++state().init_depth;
    ++state().counters.init;
    return standin_status::ok;
}

STANDIN_EXPORT Return STANDIN_BIOAPI BioAPI_Terminate() {
    State& s = state();
    // Without an open Init, Terminate neither counts nor consults the fault.
    if (s.init_depth == 0) return standin_status::not_initialized;
    --s.init_depth;
    ++s.counters.terminate;
    // The release has already happened; the result is the injected status, or ok when none is set.
    return injected("BioAPI_Terminate");
}

STANDIN_EXPORT Return STANDIN_BIOAPI BioAPI_ModuleLoad(const u8* uuid, u32 reserved, void* handler, void* context) {
    (void)handler;
    (void)context;
    State& s = state();
    if (const u32 e = injected("BioAPI_ModuleLoad")) return e;
    if (s.init_depth == 0) return standin_status::not_initialized;
    if (reserved) return standin_status::invalid_pointer;
    if (!known_module(uuid)) return standin_status::module_not_found;
    // loaded is a count, so each ModuleLoad needs its own ModuleUnload; attaching only needs it
    // above 0.
    ++s.loaded;
    ++s.counters.load;
    return standin_status::ok;
}

STANDIN_EXPORT Return STANDIN_BIOAPI BioAPI_ModuleUnload(const u8* uuid, void* handler, void* context) {
    (void)handler;
    (void)context;
    State& s = state();
    if (s.init_depth == 0) return standin_status::not_initialized;
    if (!known_module(uuid)) return standin_status::module_not_found;
    if (s.loaded == 0) return standin_status::module_not_loaded;
    --s.loaded;
    ++s.counters.unload;
    return injected("BioAPI_ModuleUnload");
}

STANDIN_EXPORT Return STANDIN_BIOAPI BioAPI_ModuleAttach(const u8* uuid, const Version* version,
                                                          const MemoryFuncs* memory, u32 device, u32 reserved1,
                                                          u32 reserved2, u32 reserved3, void* function_table,
                                                          u32 function_count, const void* reserved4, u32* handle) {
    State& s = state();
    if (const u32 e = injected("BioAPI_ModuleAttach")) return e;
    if (s.init_depth == 0) return standin_status::not_initialized;
    if (!known_module(uuid)) return standin_status::module_not_found;
    if (s.loaded == 0) return standin_status::module_not_loaded;
    // The checks run in this order, so a caller with both an unloaded module and a wrong version
    // sees module_not_loaded.
    if (!version_1_10(version)) return standin_status::incompatible_version;
    if (!memory || !memory->malloc_fn || !memory->free_fn || !memory->realloc_fn || !memory->calloc_fn || !handle)
        return standin_status::invalid_pointer;
    if (device || reserved1 || reserved2 || reserved3 || function_table || function_count || reserved4)
        return standin_status::invalid_pointer;

    // The work area: taken small, grown once, so that all four functions are exercised.
    Session session;
    session.memory = *memory;
    // The work area starts at 32 bytes and grows to 64 through realloc, so malloc, realloc and
    // later free are all called through the application's table.
    void* first = session.memory.malloc_fn(work_area_size / 2, memory->alloc_ref);
    if (!first) return standin_status::memory_error;
    // Counted once: the realloc replaces this block rather than adding one, so the single free at
    // detach balances it.
    ++s.counters.allocations;
    void* grown = session.memory.realloc_fn(first, work_area_size, memory->alloc_ref);
    if (!grown) {
        // The first block goes back here, so a failed attach leaves allocations and frees equal.
        give_back(session, first);
        return standin_status::memory_error;
    }
    session.work_area = grown;
    std::memset(session.work_area, 0x5A, work_area_size);
    // Handles start at 0x100 and only increase, so a detached handle is not handed out again
    // within one State.
    const u32 h = s.next_handle++;
    // The session keeps its own copy of the memory functions, so the caller's table need not
    // outlive the call.
    s.sessions[h] = session;
    ++s.counters.attach;
    *handle = h;
    return standin_status::ok;
}

STANDIN_EXPORT Return STANDIN_BIOAPI BioAPI_ModuleDetach(u32 handle) {
    State& s = state();
    auto it = s.sessions.find(handle);
    if (it == s.sessions.end()) return standin_status::invalid_handle;
    // The work area goes back through the free function given at attach; a second detach of the
    // same handle finds nothing and returns invalid_handle.
    give_back(it->second, it->second.work_area);
    s.sessions.erase(it);
    ++s.counters.detach;
    return injected("BioAPI_ModuleDetach");
}

// Control of the stand-in.
STANDIN_EXPORT void BioSim_Reset() { state() = State{}; }

STANDIN_EXPORT void BioSim_SetFinger(std::int32_t kind, const u8* templ, u32 size) {
    State& s = state();
    s.finger_kind = kind;
    // A null templ leaves the finger empty whatever size says.
    s.finger.assign(templ, templ ? templ + size : templ);
}

STANDIN_EXPORT void BioSim_FailCall(const char* entry, u32 status) {
    // A null entry or a zero status clears the fault; ("BioAPI_Init", 0x0106) makes every later
    // Init fail with memory_error.
    state().fault_entry = entry && status ? entry : "";
    state().fault_status = entry ? status : 0;
}

STANDIN_EXPORT void BioSim_GetCounters(BioSimCounters* out) {
    if (out) *out = state().counters;
}
