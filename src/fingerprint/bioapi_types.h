// The BioAPI 1.1 interface as the binding uses it: the framework's data types, structures and
// the signatures of its 36 entry points, declared from the standard's definitions. On 32-bit
// Windows every framework function, callback and memory function is stdcall (the callee
// removes its arguments); elsewhere the platform's default convention applies.
#pragma once
#include <cstdint>

#include "util/export.h"

// DVX_BIOAPI stands for DVX_STDCALL. Every function type below carries it, so callbacks such as
// the memory functions in framework_round.cpp match the framework's convention. A mismatch would
// leave caller and callee disagreeing over who removes the arguments.
#define DVX_BIOAPI DVX_STDCALL

namespace dvx::fingerprint::bioapi {

using Return = std::uint32_t;
using Bool = std::uint32_t;
using ModuleHandle = std::uint32_t;
using BirHandle = std::int32_t;
using DbHandle = std::int32_t;
using DbCursor = std::uint32_t;
using Far = std::int32_t;
using Frr = std::int32_t;
using Uuid = std::uint8_t[16];
using Purpose = std::uint8_t;
using PowerMode = std::uint32_t;
using EventMask = std::uint32_t;
using DbAccess = std::uint32_t;

// verify_fingerprint_bir checks each framework status against this value. released() keeps the
// earlier result only when a release step answers with it.
inline constexpr Return ok = 0;
inline constexpr Return not_loaded = 0xFFFFFFFF;  // what every wrapper answers without the library
inline constexpr Return user_cancelled = 0x1801;

// framework_round.cpp passes {1, 10} as major and minor to both Init and ModuleAttach.
struct Version {
    std::uint32_t major;
    std::uint32_t minor;
};

// A counted byte block: length is the number of bytes at data.
struct Data {
    std::uint32_t length;
    std::uint8_t* data;
};

// write_head in fingerprint_bir.cpp writes these two 16-bit fields little-endian, owner first.
struct BiometricDataFormat {
    std::uint16_t owner;
    std::uint16_t id;
};

// The 16-byte record header, followed in a full record by the opaque data it counts.
struct BirHeader {
    std::uint32_t length;  // header and opaque data
    // The fields add up to 4+1+1+2+2+1+1+4 = 16 bytes. read_bir reads them in this order. Under
    // natural alignment the struct has no padding either: format starts at offset 6 and
    // factors_mask at 12.
    std::uint8_t header_version;
    std::uint8_t type;
    BiometricDataFormat format;
    // Signed, so read_bir casts the raw byte it reads into this field.
    std::int8_t quality;
    std::uint8_t purpose;
    std::uint32_t factors_mask;
};

// read_bir fills this view over the caller's record bytes. biometric_data points into that buffer
// rather than owning a copy, so the buffer has to outlive any framework call that receives the
// Bir.
struct Bir {
    BirHeader header;
    const std::uint8_t* biometric_data;  // header.length - 16 bytes
    Data* signature;                     // null: not signed
};

// The three values select which member of InputBir::input is meaningful.
inline constexpr std::uint8_t input_database_id = 1;
inline constexpr std::uint8_t input_bir_handle = 2;
// verify_fingerprint_bir uses this form, with input.bir pointing at the Bir it read.
inline constexpr std::uint8_t input_full_bir = 3;

struct DbBirId;
// Only the union member matching form may be read. The framework gets all three kinds through the
// same pointer-sized slot.
struct InputBir {
    std::uint8_t form;
    union {
        // DbBirId is only declared, so this member can be passed along but not dereferenced here.
        DbBirId* in_db;
        BirHandle* in_bsp;
        Bir* bir;
    } input;
};

using MallocFn = void*(DVX_BIOAPI*)(std::uint32_t size, void* ref);
using FreeFn = void(DVX_BIOAPI*)(void* block, void* ref);
using ReallocFn = void*(DVX_BIOAPI*)(void* block, std::uint32_t size, void* ref);
using CallocFn = void*(DVX_BIOAPI*)(std::uint32_t count, std::uint32_t size, void* ref);

// ModuleAttach receives this table. Each function gets alloc_ref back as its ref argument.
// framework_round.cpp sets alloc_ref to null and its functions ignore it, so every allocation goes
// to the zero-filled global memory functions.
struct MemoryFuncs {
    MallocFn malloc_fn;
    FreeFn free_fn;
    ReallocFn realloc_fn;
    CallocFn calloc_fn;
    // Opaque to the binding: only passed back to the four functions above.
    void* alloc_ref;
};

using ModuleEventHandler = Return(DVX_BIOAPI*)(const Uuid* bsp, void* context, std::uint32_t device,
                                               std::uint32_t reserved, std::uint32_t event);
using StreamCallback = Return(DVX_BIOAPI*)(void* context, Data* out_message, Data* in_message);
// Only declared, so GUI callbacks receive and pass the bitmap by pointer without reading it.
struct GuiBitmap;
using GuiStreamingCallback = Return(DVX_BIOAPI*)(void* context, GuiBitmap* bitmap);
using GuiStateCallback = Return(DVX_BIOAPI*)(void* context, std::uint32_t state, std::uint8_t* response,
                                             std::uint32_t message, std::uint8_t progress, GuiBitmap* sample);

// Structures the binding only passes through.
struct ServiceUid;
// Like the three declarations below, only pointers to it can appear in these signatures. The type
// has no size here, so it can't be allocated or copied.
struct FuncNameAddr;
struct IdentifyPopulation;
struct Candidate;
struct BspSchema;

// The 36 entry points, in the order the binding resolves them.
using InitFn = Return(DVX_BIOAPI*)(const Version*, std::uint32_t, const void*, std::uint32_t, const void*);
using TerminateFn = Return(DVX_BIOAPI*)();
using ModuleLoadFn = Return(DVX_BIOAPI*)(const Uuid*, std::uint32_t, ModuleEventHandler, void*);
using ModuleUnloadFn = Return(DVX_BIOAPI*)(const Uuid*, ModuleEventHandler, void*);
using ModuleAttachFn = Return(DVX_BIOAPI*)(const Uuid*, const Version*, const MemoryFuncs*, std::uint32_t,
                                           std::uint32_t, std::uint32_t, std::uint32_t, FuncNameAddr*,
                                           std::uint32_t, const void*, ModuleHandle*);
using ModuleDetachFn = Return(DVX_BIOAPI*)(ModuleHandle);
using QueryDeviceFn = Return(DVX_BIOAPI*)(ModuleHandle, ServiceUid*);
using FreeBirHandleFn = Return(DVX_BIOAPI*)(ModuleHandle, BirHandle);
using GetBirFromHandleFn = Return(DVX_BIOAPI*)(ModuleHandle, BirHandle, Bir**);
using GetHeaderFromHandleFn = Return(DVX_BIOAPI*)(ModuleHandle, BirHandle, BirHeader*);
using EnableEventsFn = Return(DVX_BIOAPI*)(ModuleHandle, EventMask*);
using SetGuiCallbacksFn = Return(DVX_BIOAPI*)(ModuleHandle, GuiStreamingCallback, void*, GuiStateCallback, void*);
using SetStreamCallbackFn = Return(DVX_BIOAPI*)(ModuleHandle, StreamCallback, void*);
using StreamInputOutputFn = Return(DVX_BIOAPI*)(ModuleHandle, Data*, Data*);
using CaptureFn = Return(DVX_BIOAPI*)(ModuleHandle, Purpose, BirHandle*, std::int32_t, BirHandle*);
using CreateTemplateFn = Return(DVX_BIOAPI*)(ModuleHandle, const InputBir*, const InputBir*, BirHandle*, const Data*);
using ProcessFn = Return(DVX_BIOAPI*)(ModuleHandle, const InputBir*, BirHandle*);
using VerifyMatchFn = Return(DVX_BIOAPI*)(ModuleHandle, const Far*, const Frr*, const Bool*, const InputBir*,
                                          const InputBir*, BirHandle*, Bool*, Far*, Frr*, Data**);
using IdentifyMatchFn = Return(DVX_BIOAPI*)(ModuleHandle, const Far*, const Frr*, const Bool*, const InputBir*,
                                            const IdentifyPopulation*, Bool, std::uint32_t, std::uint32_t*,
                                            Candidate**, std::int32_t);
using EnrollFn = Return(DVX_BIOAPI*)(ModuleHandle, Purpose, const InputBir*, BirHandle*, const Data*, std::int32_t,
                                     BirHandle*);
using VerifyFn = Return(DVX_BIOAPI*)(ModuleHandle, const Far*, const Frr*, const Bool*, const InputBir*, BirHandle*,
                                     Bool*, Far*, Frr*, Data**, std::int32_t, BirHandle*);
using IdentifyFn = Return(DVX_BIOAPI*)(ModuleHandle, const Far*, const Frr*, const Bool*, const IdentifyPopulation*,
                                       Bool, std::uint32_t, std::uint32_t*, Candidate**, std::int32_t, BirHandle*);
using ImportFn = Return(DVX_BIOAPI*)(ModuleHandle, const Data*, BiometricDataFormat, Purpose, BirHandle*);
using SetPowerModeFn = Return(DVX_BIOAPI*)(ModuleHandle, PowerMode);
using DbOpenFn = Return(DVX_BIOAPI*)(ModuleHandle, const std::uint8_t*, DbAccess, DbHandle*, DbCursor*);
using DbCloseFn = Return(DVX_BIOAPI*)(ModuleHandle, DbHandle);
using DbCreateFn = Return(DVX_BIOAPI*)(ModuleHandle, const std::uint8_t*, DbAccess, DbHandle*);
using DbDeleteFn = Return(DVX_BIOAPI*)(ModuleHandle, const std::uint8_t*);
using DbSetCursorFn = Return(DVX_BIOAPI*)(ModuleHandle, DbHandle, const Uuid*, DbCursor*);
using DbFreeCursorFn = Return(DVX_BIOAPI*)(ModuleHandle, DbCursor*);
using DbStoreBirFn = Return(DVX_BIOAPI*)(ModuleHandle, const InputBir*, DbHandle, Uuid*);
using DbGetBirFn = Return(DVX_BIOAPI*)(ModuleHandle, DbHandle, const Uuid*, BirHandle*, DbCursor*);
using DbGetNextBirFn = Return(DVX_BIOAPI*)(ModuleHandle, DbCursor*, BirHandle*, Uuid*);
using DbQueryBirFn = Return(DVX_BIOAPI*)(ModuleHandle, DbHandle, const InputBir*, Uuid*);
using DbDeleteBirFn = Return(DVX_BIOAPI*)(ModuleHandle, DbHandle, const Uuid*);
using EnumModulesFn = Return(DVX_BIOAPI*)(BspSchema*, std::uint32_t, std::uint32_t*, std::uint32_t*);

}  // namespace dvx::fingerprint::bioapi
