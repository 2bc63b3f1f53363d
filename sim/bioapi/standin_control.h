// How a test or cpsim steers the BioAPI framework stand-in and reads what it saw. Plain C
// functions with the platform's default convention, exported next to the framework's own.
#pragma once
#include <cstdint>

extern "C" {

// What lies on the sensor when Verify captures.
enum BioSimFinger : std::int32_t {
    biosim_no_finger = 0,  // the capture times out
    biosim_finger = 1,     // the template given to BioSim_SetFinger
    biosim_cancel = 2,     // the user cancels: 0x1801
};

struct BioSimCounters {
    std::uint32_t init;       // successful BioAPI_Init calls
    std::uint32_t terminate;  // BioAPI_Terminate calls that ended an Init
    std::uint32_t load;
    std::uint32_t unload;
    std::uint32_t attach;
    std::uint32_t detach;
    std::uint32_t verify;       // verifications that captured
    std::uint32_t allocations;  // blocks taken through the application's memory functions
    std::uint32_t frees;        // blocks given back through them
    // The last Verify's arguments as the stand-in read them.
    std::uint32_t records;      // templates in the stored record
    std::int32_t max_far;       // *MaxFARRequested, or -1 when absent
    std::int32_t timeout;
    std::uint32_t far_precedence;  // *FARPrecedence, or 0xFFFFFFFF when absent
    std::uint32_t bir_length;      // the record's header length
};

typedef void (*BioSimResetFn)(void);
typedef void (*BioSimSetFingerFn)(std::int32_t kind, const std::uint8_t* templ, std::uint32_t size);
typedef void (*BioSimFailCallFn)(const char* entry, std::uint32_t status);
typedef void (*BioSimCountersFn)(BioSimCounters* out);

}  // extern "C"

// Status values of the stand-in where the standard leaves them to the implementation.
namespace standin_status {
inline constexpr std::uint32_t ok = 0;
inline constexpr std::uint32_t invalid_pointer = 0x0004;
inline constexpr std::uint32_t not_initialized = 0x0101;
inline constexpr std::uint32_t incompatible_version = 0x0102;
inline constexpr std::uint32_t module_not_found = 0x0103;
inline constexpr std::uint32_t module_not_loaded = 0x0104;
inline constexpr std::uint32_t invalid_handle = 0x0105;
inline constexpr std::uint32_t memory_error = 0x0106;
inline constexpr std::uint32_t invalid_bir = 0x0107;
inline constexpr std::uint32_t not_supported = 0x0108;
inline constexpr std::uint32_t timeout = 0x0109;
inline constexpr std::uint32_t user_cancelled = 0x1801;
}  // namespace standin_status
