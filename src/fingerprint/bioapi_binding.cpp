/*
 * Loads the BioAPI framework library on first use, resolves every entry point by name into a
 * table, and forwards calls through that table. load_bioapi_library fills the BindingState held in
 * the fingerprint subsystem's state, and does so only once all names resolve. Each wrapper in
 * bioapi goes through call, which triggers that load, picks the entry by its Entry index and casts
 * it to the wrapper's function type. The Entry enum and bioapi_entry_names must list the exports
 * in the same order, since one index serves both. reset_binding_state frees the library, so the
 * next wrapper call loads it again.
 */
#include "fingerprint/bioapi_binding.h"

#include <string>

#include "diag/log.h"
#include "fingerprint/fingerprint_data.h"
#include "platform/library.h"
#include "platform/process.h"

namespace dvx::fingerprint {

// Index i here is Entry value i below; swapping two names would make a wrapper call a different
// export through the wrong signature.
const std::array<const char*, bioapi_entry_count> bioapi_entry_names = {
    "BioAPI_Init",          "BioAPI_Terminate",         "BioAPI_ModuleLoad",       "BioAPI_ModuleUnload",
    "BioAPI_ModuleAttach",  "BioAPI_ModuleDetach",      "BioAPI_QueryDevice",      "BioAPI_FreeBIRHandle",
    "BioAPI_GetBIRFromHandle", "BioAPI_GetHeaderFromHandle", "BioAPI_EnableEvents", "BioAPI_SetGUICallbacks",
    "BioAPI_SetStreamCallback", "BioAPI_StreamInputOutput", "BioAPI_Capture",      "BioAPI_CreateTemplate",
    "BioAPI_Process",       "BioAPI_VerifyMatch",       "BioAPI_IdentifyMatch",    "BioAPI_Enroll",
    "BioAPI_Verify",        "BioAPI_Identify",          "BioAPI_Import",           "BioAPI_SetPowerMode",
    "BioAPI_DbOpen",        "BioAPI_DbClose",           "BioAPI_DbCreate",         "BioAPI_DbDelete",
    "BioAPI_DbSetCursor",   "BioAPI_DbFreeCursor",      "BioAPI_DbStoreBIR",       "BioAPI_DbGetBIR",
    "BioAPI_DbGetNextBIR",  "BioAPI_DbQueryBIR",        "BioAPI_DbDeleteBIR",      "BioAPI_EnumModules",
};

// Returns a reference into the subsystem state, so the loader, the reset and every wrapper share
// one library handle and one table.
BindingState& binding_state() { return fingerprint_state().binding; }

std::uint32_t load_bioapi_library() {
    auto& state = binding_state();
    // Already loaded: answers 0 without resolving anything again.
    if (state.library != 0) return 0;
    const platform::Handle library = platform::library_load(bioapi_library_name);
    // Both the invalid handle and 0 count as a failed load.
    if (library == platform::invalid_handle || library == 0) {
        const std::uint32_t error = platform::last_error();
        diag::log_error(error, "Unable to load bioapi100.dll.");
        return error;
    }
    // Entries are gathered in a local table first, so the shared state stays unloaded unless all
    // 36 resolve.
    std::array<void*, bioapi_entry_count> entries{};
    for (std::size_t i = 0; i < bioapi_entry_count; ++i) {
        entries[i] = platform::library_symbol(library, bioapi_entry_names[i]);
        if (!entries[i]) {
            const std::uint32_t error = platform::last_error();
            // For example, a missing BioAPI_Capture logs "BioAPI_Capture() function not found."
            const std::string text = std::string(bioapi_entry_names[i]) + "() function not found.";
            diag::log_error(error, "%s", text.c_str());
            // The library is freed and the state is left unloaded, so the next wrapper call tries
            // the whole load again and logs again if it fails.
            platform::library_free(library);
            return error;
        }
    }
    // The handle and the table are stored together, and only here.
    state.library = library;
    state.entries = entries;
    return 0;
}

void reset_binding_state() {
    auto& state = binding_state();
    // Frees only a loaded library; the default state then reads as not loaded, with every entry
    // null.
    if (state.library != 0) platform::library_free(state.library);
    state = BindingState{};
}

namespace bioapi {
namespace {

// Values 0 to 35 index both the entry table and bioapi_entry_names.
enum Entry : std::size_t {
    e_init, e_terminate, e_module_load, e_module_unload, e_module_attach, e_module_detach, e_query_device,
    e_free_bir_handle, e_get_bir_from_handle, e_get_header_from_handle, e_enable_events, e_set_gui_callbacks,
    e_set_stream_callback, e_stream_input_output, e_capture, e_create_template, e_process, e_verify_match,
    e_identify_match, e_enroll, e_verify, e_identify, e_import, e_set_power_mode, e_db_open, e_db_close,
    e_db_create, e_db_delete, e_db_set_cursor, e_db_free_cursor, e_db_store_bir, e_db_get_bir, e_db_get_next_bir,
    e_db_query_bir, e_db_delete_bir, e_enum_modules,
};
// Checks the count only; the order against the names is not checked.
static_assert(e_enum_modules + 1 == bioapi_entry_count);

// Loads the library when needed and calls the entry point through its own signature.
template <class Fn, class... A>
Return call(Entry entry, A... args) {
    // Every wrapper call checks the load first, so after a failed load each call retries it.
    if (load_bioapi_library() != 0) return not_loaded;
    void* address = binding_state().entries[entry];
    // A null entry answers not_loaded instead of being called.
    if (!address) return not_loaded;
    // Fn must match the export's real signature and calling convention; a mismatch is undefined
    // behaviour that this cast cannot detect.
    return reinterpret_cast<Fn>(address)(args...);
}

}  // namespace

// The reserved arguments are passed through unchanged.
Return init(const Version* v, std::uint32_t r1, const void* r2, std::uint32_t r3, const void* r4) {
    return call<InitFn>(e_init, v, r1, r2, r3, r4);
}
// Terminates the framework only; the library stays loaded until reset_binding_state.
Return terminate() { return call<TerminateFn>(e_terminate); }
Return module_load(const Uuid* m, std::uint32_t r, ModuleEventHandler h, void* c) {
    return call<ModuleLoadFn>(e_module_load, m, r, h, c);
}
Return module_unload(const Uuid* m, ModuleEventHandler h, void* c) { return call<ModuleUnloadFn>(e_module_unload, m, h, c); }
Return module_attach(const Uuid* m, const Version* v, const MemoryFuncs* mf, std::uint32_t d, std::uint32_t r1,
                     std::uint32_t r2, std::uint32_t r3, FuncNameAddr* ft, std::uint32_t n, const void* r4,
                     ModuleHandle* h) {
    // All eleven arguments go through in declared order; call takes each by value, pointers
    // included, so the library writes the module handle through h itself.
    return call<ModuleAttachFn>(e_module_attach, m, v, mf, d, r1, r2, r3, ft, n, r4, h);
}
Return module_detach(ModuleHandle h) { return call<ModuleDetachFn>(e_module_detach, h); }
Return query_device(ModuleHandle h, ServiceUid* u) { return call<QueryDeviceFn>(e_query_device, h, u); }
Return free_bir_handle(ModuleHandle h, BirHandle b) { return call<FreeBirHandleFn>(e_free_bir_handle, h, b); }
Return get_bir_from_handle(ModuleHandle h, BirHandle b, Bir** out) {
    return call<GetBirFromHandleFn>(e_get_bir_from_handle, h, b, out);
}
Return get_header_from_handle(ModuleHandle h, BirHandle b, BirHeader* out) {
    return call<GetHeaderFromHandleFn>(e_get_header_from_handle, h, b, out);
}
Return enable_events(ModuleHandle h, EventMask* e) { return call<EnableEventsFn>(e_enable_events, h, e); }
Return set_gui_callbacks(ModuleHandle h, GuiStreamingCallback s, void* sc, GuiStateCallback st, void* stc) {
    return call<SetGuiCallbacksFn>(e_set_gui_callbacks, h, s, sc, st, stc);
}
Return set_stream_callback(ModuleHandle h, StreamCallback cb, void* c) {
    return call<SetStreamCallbackFn>(e_set_stream_callback, h, cb, c);
}
Return stream_input_output(ModuleHandle h, Data* in, Data* out) {
    return call<StreamInputOutputFn>(e_stream_input_output, h, in, out);
}
Return capture(ModuleHandle h, Purpose p, BirHandle* c, std::int32_t t, BirHandle* a) {
    return call<CaptureFn>(e_capture, h, p, c, t, a);
}
Return create_template(ModuleHandle h, const InputBir* c, const InputBir* s, BirHandle* n, const Data* p) {
    return call<CreateTemplateFn>(e_create_template, h, c, s, n, p);
}
Return process(ModuleHandle h, const InputBir* c, BirHandle* p) { return call<ProcessFn>(e_process, h, c, p); }
Return verify_match(ModuleHandle h, const Far* mf, const Frr* mr, const Bool* fp, const InputBir* pb,
                    const InputBir* st, BirHandle* ad, Bool* r, Far* fa, Frr* fr, Data** pl) {
    return call<VerifyMatchFn>(e_verify_match, h, mf, mr, fp, pb, st, ad, r, fa, fr, pl);
}
Return identify_match(ModuleHandle h, const Far* mf, const Frr* mr, const Bool* fp, const InputBir* pb,
                      const IdentifyPopulation* po, Bool b, std::uint32_t mx, std::uint32_t* n, Candidate** c,
                      std::int32_t t) {
    return call<IdentifyMatchFn>(e_identify_match, h, mf, mr, fp, pb, po, b, mx, n, c, t);
}
Return enroll(ModuleHandle h, Purpose p, const InputBir* s, BirHandle* n, const Data* pl, std::int32_t t,
              BirHandle* a) {
    return call<EnrollFn>(e_enroll, h, p, s, n, pl, t, a);
}
Return verify(ModuleHandle h, const Far* mf, const Frr* mr, const Bool* fp, const InputBir* st, BirHandle* ad,
              Bool* r, Far* fa, Frr* fr, Data** pl, std::int32_t t, BirHandle* a) {
    return call<VerifyFn>(e_verify, h, mf, mr, fp, st, ad, r, fa, fr, pl, t, a);
}
Return identify(ModuleHandle h, const Far* mf, const Frr* mr, const Bool* fp, const IdentifyPopulation* po, Bool b,
                std::uint32_t mx, std::uint32_t* n, Candidate** c, std::int32_t t, BirHandle* a) {
    return call<IdentifyFn>(e_identify, h, mf, mr, fp, po, b, mx, n, c, t, a);
}
// Named import_data, yet bound to the BioAPI_Import export through e_import.
Return import_data(ModuleHandle h, const Data* in, BiometricDataFormat f, Purpose p, BirHandle* c) {
    return call<ImportFn>(e_import, h, in, f, p, c);
}
Return set_power_mode(ModuleHandle h, PowerMode m) { return call<SetPowerModeFn>(e_set_power_mode, h, m); }
Return db_open(ModuleHandle h, const std::uint8_t* n, DbAccess a, DbHandle* d, DbCursor* c) {
    return call<DbOpenFn>(e_db_open, h, n, a, d, c);
}
Return db_close(ModuleHandle h, DbHandle d) { return call<DbCloseFn>(e_db_close, h, d); }
Return db_create(ModuleHandle h, const std::uint8_t* n, DbAccess a, DbHandle* d) {
    return call<DbCreateFn>(e_db_create, h, n, a, d);
}
Return db_delete(ModuleHandle h, const std::uint8_t* n) { return call<DbDeleteFn>(e_db_delete, h, n); }
Return db_set_cursor(ModuleHandle h, DbHandle d, const Uuid* k, DbCursor* c) {
    return call<DbSetCursorFn>(e_db_set_cursor, h, d, k, c);
}
Return db_free_cursor(ModuleHandle h, DbCursor* c) { return call<DbFreeCursorFn>(e_db_free_cursor, h, c); }
Return db_store_bir(ModuleHandle h, const InputBir* b, DbHandle d, Uuid* k) {
    return call<DbStoreBirFn>(e_db_store_bir, h, b, d, k);
}
Return db_get_bir(ModuleHandle h, DbHandle d, const Uuid* k, BirHandle* b, DbCursor* c) {
    return call<DbGetBirFn>(e_db_get_bir, h, d, k, b, c);
}
Return db_get_next_bir(ModuleHandle h, DbCursor* c, BirHandle* b, Uuid* k) {
    return call<DbGetNextBirFn>(e_db_get_next_bir, h, c, b, k);
}
Return db_query_bir(ModuleHandle h, DbHandle d, const InputBir* b, Uuid* k) {
    return call<DbQueryBirFn>(e_db_query_bir, h, d, b, k);
}
Return db_delete_bir(ModuleHandle h, DbHandle d, const Uuid* k) { return call<DbDeleteBirFn>(e_db_delete_bir, h, d, k); }
// Takes no module handle, so it needs nothing but the loaded library.
Return enum_modules(BspSchema* s, std::uint32_t c, std::uint32_t* n, std::uint32_t* r) {
    return call<EnumModulesFn>(e_enum_modules, s, c, n, r);
}

}  // namespace bioapi
}  // namespace dvx::fingerprint
