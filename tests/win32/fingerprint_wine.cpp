// Wine test of the fingerprint verification on the real 32-bit ABI: the module's own binding
// (the product's fingerprint code, linked in from the product library) loads the i686 BioAPI
// framework stand-in "bioapi100.dll" next to this program and runs verifications through it,
// a matching and a mismatching finger. The stand-in reads every structure the module hands it
// (version, module id, memory functions, input record, header and templates) with its own
// declarations, so a wrong layout or calling convention on either side fails the round.
//
//   dvx_fingerprint_wine.exe       (bioapi100.dll next to the program)
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "bioapi/standin_control.h"
#include "cdecl_call.h"
#include "fingerprint/bioapi_binding.h"
#include "fingerprint/fingerprint_bir.h"
#include "fingerprint/framework_memory.h"
#include "fingerprint/verification.h"
#include "smoke_report.h"

using dvx::smoke::check;
namespace api = dvx::fingerprint::bioapi;

// The layouts of the standard's structures on i686.
static_assert(sizeof(api::Version) == 8);
static_assert(sizeof(api::BirHeader) == 16);
static_assert(offsetof(api::BirHeader, format) == 6 && offsetof(api::BirHeader, quality) == 10 &&
              offsetof(api::BirHeader, factors_mask) == 12);
static_assert(sizeof(api::Bir) == 24 && offsetof(api::Bir, biometric_data) == 16 && offsetof(api::Bir, signature) == 20);
static_assert(sizeof(api::InputBir) == 8 && offsetof(api::InputBir, input) == 4);
static_assert(sizeof(api::MemoryFuncs) == 20 && offsetof(api::MemoryFuncs, alloc_ref) == 16);
static_assert(sizeof(api::Data) == 8);
// The module calls the framework stdcall, as BioAPI declares its functions on Windows.
static_assert(std::is_same_v<api::VerifyFn,
                             std::uint32_t(__attribute__((stdcall))*)(api::ModuleHandle, const api::Far*,
                                                                      const api::Frr*, const api::Bool*,
                                                                      const api::InputBir*, api::BirHandle*,
                                                                      api::Bool*, api::Far*, api::Frr*, api::Data**,
                                                                      std::int32_t, api::BirHandle*)>);
static_assert(std::is_same_v<api::MallocFn, void*(__attribute__((stdcall))*)(std::uint32_t, void*)>);

namespace {

std::vector<std::uint8_t> finger(std::uint8_t seed) {
    std::vector<std::uint8_t> t(96);
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = static_cast<std::uint8_t>(seed ^ i);
    return t;
}

// The driver's data for one finger: count, TLV 0x49F9 (F9 49, length), marker, L, template.
std::vector<std::uint8_t> enrolled(const std::vector<std::uint8_t>& t) {
    const auto value = static_cast<std::uint8_t>(8 + t.size());
    std::vector<std::uint8_t> d = {1, 0xF9, 0x49, value, 3, 0, 0, 0, static_cast<std::uint8_t>(t.size() + 4), 0, 0, 0};
    d.insert(d.end(), t.begin(), t.end());
    return d;
}

template <class Fn>
Fn entry(HMODULE m, const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(m, name)));
}

// The stand-in's exports take their own argument bytes off the stack (stdcall).
void check_stand_in_pops(HMODULE m) {
    const struct {
        const char* name;
        std::uint32_t args;
    } entries[] = {{"BioAPI_ModuleDetach", 1}, {"BioAPI_SetPowerMode", 2}, {"BioAPI_DbQueryBIR", 4},
                   {"BioAPI_Verify", 12}};
    const std::uint32_t zeros[12] = {};
    for (const auto& e : entries) {
        const void* f = reinterpret_cast<const void*>(GetProcAddress(m, e.name));
        const auto r = f ? dvx::smoke::call_cdecl(f, zeros, e.args) : dvx::smoke::CdeclResult{0, 0};
        check(f && r.callee_popped == 4 * e.args, "%s pops %u argument bytes (popped %u)", e.name, 4 * e.args,
              r.callee_popped);
    }
}

// The module's memory functions take their own argument bytes off the stack, as the framework
// that calls them expects.
void check_memory_function_pops() {
    const api::MemoryFuncs& m = dvx::fingerprint::framework_memory_functions();
    const std::uint32_t take[2] = {16, 0};
    const auto taken = dvx::smoke::call_cdecl(reinterpret_cast<const void*>(m.malloc_fn), take, 2);
    const std::uint32_t grow[3] = {taken.value, 32, 0};
    const auto grown = dvx::smoke::call_cdecl(reinterpret_cast<const void*>(m.realloc_fn), grow, 3);
    const std::uint32_t give[2] = {grown.value, 0};
    const auto freed = dvx::smoke::call_cdecl(reinterpret_cast<const void*>(m.free_fn), give, 2);
    const std::uint32_t array[3] = {4, 8, 0};
    const auto zeroed = dvx::smoke::call_cdecl(reinterpret_cast<const void*>(m.calloc_fn), array, 3);
    const std::uint32_t give_array[2] = {zeroed.value, 0};
    dvx::smoke::call_cdecl(reinterpret_cast<const void*>(m.free_fn), give_array, 2);
    check(taken.value && grown.value && zeroed.value, "memory functions allocate");
    check(taken.callee_popped == 8 && grown.callee_popped == 12 && freed.callee_popped == 8 &&
              zeroed.callee_popped == 12,
          "memory functions pop their arguments (%u, %u, %u, %u bytes)", taken.callee_popped, grown.callee_popped,
          freed.callee_popped, zeroed.callee_popped);
}

// The blocks are global memory (GlobalAlloc with GPTR), which a sensor module may size, resize
// and free with the Global functions itself; an array whose size does not fit 32 bits is refused.
void check_memory_is_global() {
    const api::MemoryFuncs& m = dvx::fingerprint::framework_memory_functions();
    const auto global = [](void* block, SIZE_T size) { return block && GlobalSize(block) >= size; };
    const auto zero_filled = [](const void* block, std::size_t size) {
        const auto* bytes = static_cast<const std::uint8_t*>(block);
        for (std::size_t i = 0; i < size; ++i)
            if (bytes[i] != 0) return false;
        return true;
    };
    void* block = m.malloc_fn(24, nullptr);
    const bool block_global = global(block, 24);
    check(block_global && zero_filled(block, 24), "an allocated block is zero-filled global memory");
    void* grown = block_global ? m.realloc_fn(block, 4096, nullptr) : block;
    const bool grown_global = global(grown, 4096);
    check(grown_global, "a reallocated block is global memory");
    check(grown_global && GlobalFree(grown) == nullptr, "a block is freed with GlobalFree");
    if (!grown_global) m.free_fn(grown, nullptr);
    void* array = m.calloc_fn(16, 16, nullptr);
    const bool array_global = global(array, 256);
    check(array_global && zero_filled(array, 256), "an allocated array is zero-filled global memory");
    m.free_fn(array, nullptr);
    if (array_global) m.free_fn(GlobalAlloc(GPTR, 32), nullptr);  // a block the module took itself
    check(m.calloc_fn(0x10000, 0x10001, nullptr) == nullptr, "an array of 0x10000 x 0x10001 bytes is refused");
}

}  // namespace

int main() {
    const std::vector<std::uint8_t> data = enrolled(finger(0xA5));
    std::vector<std::uint8_t> bir(data.size() + 36);
    auto bir_size = static_cast<std::uint32_t>(bir.size());
    check(dvx::fingerprint::build_fingerprint_bir(data.data(), static_cast<std::uint32_t>(data.size()), bir.data(),
                                                  &bir_size) == 1,
          "record built from one enrolled finger");

    check(dvx::fingerprint::load_bioapi_library() == 0, "binding loads bioapi100.dll with its 36 entry points");
    HMODULE standin = GetModuleHandleA("bioapi100.dll");
    if (!check(standin != nullptr, "stand-in loaded by the binding")) return dvx::smoke::finish();
    const auto set_finger = entry<BioSimSetFingerFn>(standin, "BioSim_SetFinger");
    const auto counters = entry<BioSimCountersFn>(standin, "BioSim_GetCounters");
    if (!check(set_finger && counters, "stand-in control functions")) return dvx::smoke::finish();
    check_stand_in_pops(standin);
    check_memory_function_pops();
    check_memory_is_global();

    const struct {
        const char* name;
        std::uint8_t seed;
        int match;
    } rounds[] = {{"matching finger", 0xA5, 1}, {"other finger", 0x5A, 0}};
    for (const auto& r : rounds) {
        const std::vector<std::uint8_t> on_sensor = finger(r.seed);
        set_finger(biosim_finger, on_sensor.data(), static_cast<std::uint32_t>(on_sensor.size()));
        int match = -1;
        const std::uint32_t status = dvx::fingerprint::verify_fingerprint_bir(bir.data(), bir_size, &match);
        check(status == 0 && match == r.match, "%s: status 0x%X, match %d", r.name, status, match);
    }

    BioSimCounters c{};
    counters(&c);
    check(c.verify == 2 && c.records == 1 && c.bir_length == 24 + 4 + 96, "stand-in read the record: %u templates, %u bytes",
          c.records, c.bir_length);
    check(c.max_far == 1 && c.far_precedence == 1 && c.timeout == -1, "verify arguments: FAR %d, precedence %u, timeout %d",
          c.max_far, c.far_precedence, c.timeout);
    check(c.init == c.terminate && c.load == c.unload && c.attach == c.detach && c.attach == 2,
          "every round released what it took (attach %u, detach %u)", c.attach, c.detach);
    check(c.allocations == c.frees && c.allocations == 4, "memory functions: %u blocks taken, %u given back",
          c.allocations, c.frees);
    dvx::fingerprint::reset_binding_state();
    return dvx::smoke::finish();
}
