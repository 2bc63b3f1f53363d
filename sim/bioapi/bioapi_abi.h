// The BioAPI 1.1 interface as a framework implements it, declared here for the stand-in on its
// own (it shares nothing with the module's binding, so that the two meet only at the binary
// interface). On 32-bit Windows the framework's functions, the event handler and the
// application's memory functions are stdcall.
#pragma once
#include <cstdint>

#if defined(_WIN32) && defined(__i386__)
#define STANDIN_BIOAPI __attribute__((stdcall))
#else
#define STANDIN_BIOAPI
#endif

#if defined(_WIN32)
#define STANDIN_EXPORT extern "C" __declspec(dllexport)
#else
#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace standin {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using s32 = std::int32_t;
using Return = u32;

struct Version {
    u32 major;
    u32 minor;
};

struct Data {
    u32 length;
    u8* data;
};

struct BirHeader {
    u32 length;
    u8 header_version;
    u8 type;
    u16 format_owner;
    u16 format_id;
    std::int8_t quality;
    u8 purpose;
    u32 factors_mask;
};

struct Bir {
    BirHeader header;
    const u8* biometric_data;
    Data* signature;
};

struct InputBir {
    u8 form;  // 1 database id, 2 handle, 3 full record
    union {
        void* in_db;
        s32* in_bsp;
        const Bir* bir;
    } input;
};

using MallocFn = void*(STANDIN_BIOAPI*)(u32 size, void* ref);
using FreeFn = void(STANDIN_BIOAPI*)(void* block, void* ref);
using ReallocFn = void*(STANDIN_BIOAPI*)(void* block, u32 size, void* ref);
using CallocFn = void*(STANDIN_BIOAPI*)(u32 count, u32 size, void* ref);

struct MemoryFuncs {
    MallocFn malloc_fn;
    FreeFn free_fn;
    ReallocFn realloc_fn;
    CallocFn calloc_fn;
    void* alloc_ref;
};

// The i686 layout the standard's definitions give.
static_assert(sizeof(void*) != 4 || sizeof(BirHeader) == 16);
static_assert(sizeof(void*) != 4 || sizeof(Bir) == 24);
static_assert(sizeof(void*) != 4 || sizeof(InputBir) == 8);
static_assert(sizeof(void*) != 4 || sizeof(MemoryFuncs) == 20);

}  // namespace standin
