// The binding to the BioAPI 1.1 framework library "bioapi100.dll": loaded through the dynamic
// library port on first use and kept for the process, its 36 entry points resolved in a fixed
// order. Each wrapper has the entry point's own signature, loads the library when needed and
// answers 0xFFFFFFFF while the library or its entry points are missing.
#pragma once
#include <array>
#include <cstdint>

#include "fingerprint/bioapi_types.h"
#include "platform/types.h"

namespace dvx::fingerprint {

inline constexpr const char* bioapi_library_name = "bioapi100.dll";
inline constexpr std::size_t bioapi_entry_count = 36;

// The entry point names in the order they are resolved.
extern const std::array<const char*, bioapi_entry_count> bioapi_entry_names;

struct BindingState {
    platform::Handle library = 0;  // 0: not loaded
    std::array<void*, bioapi_entry_count> entries{};
};

// The binding's part of the subsystem's state (FingerprintState::binding).
BindingState& binding_state();

// 0 when the library is loaded with every entry point (at once when it already is); else the
// system error, with the library released again and one error line in the log.
std::uint32_t load_bioapi_library();

// Frees the library and forgets the entry points (module unload, tests).
void reset_binding_state();

namespace bioapi {

Return init(const Version* version, std::uint32_t reserved1, const void* reserved2, std::uint32_t reserved3,
            const void* reserved4);
Return terminate();
Return module_load(const Uuid* module, std::uint32_t reserved, ModuleEventHandler handler, void* context);
Return module_unload(const Uuid* module, ModuleEventHandler handler, void* context);
Return module_attach(const Uuid* module, const Version* version, const MemoryFuncs* memory, std::uint32_t device,
                     std::uint32_t reserved1, std::uint32_t reserved2, std::uint32_t reserved3,
                     FuncNameAddr* function_table, std::uint32_t function_count, const void* reserved4,
                     ModuleHandle* handle);
Return module_detach(ModuleHandle handle);
Return query_device(ModuleHandle handle, ServiceUid* uid);
Return free_bir_handle(ModuleHandle handle, BirHandle bir);
Return get_bir_from_handle(ModuleHandle handle, BirHandle bir_handle, Bir** bir);
Return get_header_from_handle(ModuleHandle handle, BirHandle bir, BirHeader* header);
Return enable_events(ModuleHandle handle, EventMask* events);
Return set_gui_callbacks(ModuleHandle handle, GuiStreamingCallback streaming, void* streaming_context,
                         GuiStateCallback state, void* state_context);
Return set_stream_callback(ModuleHandle handle, StreamCallback callback, void* context);
Return stream_input_output(ModuleHandle handle, Data* in_message, Data* out_message);
Return capture(ModuleHandle handle, Purpose purpose, BirHandle* captured, std::int32_t timeout, BirHandle* audit);
Return create_template(ModuleHandle handle, const InputBir* captured, const InputBir* stored, BirHandle* created,
                       const Data* payload);
Return process(ModuleHandle handle, const InputBir* captured, BirHandle* processed);
Return verify_match(ModuleHandle handle, const Far* max_far, const Frr* max_frr, const Bool* far_precedence,
                    const InputBir* processed, const InputBir* stored, BirHandle* adapted, Bool* result,
                    Far* far_achieved, Frr* frr_achieved, Data** payload);
Return identify_match(ModuleHandle handle, const Far* max_far, const Frr* max_frr, const Bool* far_precedence,
                      const InputBir* processed, const IdentifyPopulation* population, Bool binning,
                      std::uint32_t max_results, std::uint32_t* result_count, Candidate** candidates,
                      std::int32_t timeout);
Return enroll(ModuleHandle handle, Purpose purpose, const InputBir* stored, BirHandle* created, const Data* payload,
              std::int32_t timeout, BirHandle* audit);
Return verify(ModuleHandle handle, const Far* max_far, const Frr* max_frr, const Bool* far_precedence,
              const InputBir* stored, BirHandle* adapted, Bool* result, Far* far_achieved, Frr* frr_achieved,
              Data** payload, std::int32_t timeout, BirHandle* audit);
Return identify(ModuleHandle handle, const Far* max_far, const Frr* max_frr, const Bool* far_precedence,
                const IdentifyPopulation* population, Bool binning, std::uint32_t max_results,
                std::uint32_t* result_count, Candidate** candidates, std::int32_t timeout, BirHandle* audit);
Return import_data(ModuleHandle handle, const Data* input, BiometricDataFormat format, Purpose purpose,
                   BirHandle* constructed);
Return set_power_mode(ModuleHandle handle, PowerMode mode);
Return db_open(ModuleHandle handle, const std::uint8_t* name, DbAccess access, DbHandle* db, DbCursor* cursor);
Return db_close(ModuleHandle handle, DbHandle db);
Return db_create(ModuleHandle handle, const std::uint8_t* name, DbAccess access, DbHandle* db);
Return db_delete(ModuleHandle handle, const std::uint8_t* name);
Return db_set_cursor(ModuleHandle handle, DbHandle db, const Uuid* key, DbCursor* cursor);
Return db_free_cursor(ModuleHandle handle, DbCursor* cursor);
Return db_store_bir(ModuleHandle handle, const InputBir* bir, DbHandle db, Uuid* key);
Return db_get_bir(ModuleHandle handle, DbHandle db, const Uuid* key, BirHandle* bir, DbCursor* cursor);
Return db_get_next_bir(ModuleHandle handle, DbCursor* cursor, BirHandle* bir, Uuid* key);
Return db_query_bir(ModuleHandle handle, DbHandle db, const InputBir* bir, Uuid* key);
Return db_delete_bir(ModuleHandle handle, DbHandle db, const Uuid* key);
Return enum_modules(BspSchema* schemas, std::uint32_t capacity, std::uint32_t* needed, std::uint32_t* returned);

}  // namespace bioapi
}  // namespace dvx::fingerprint
