// The user's enrolled fingerprint data as the security driver delivers it: a count byte N and
// one TLV with tag 0x49F9 whose value holds the N finger records. A process-wide cache keeps
// the data once it has been found valid.
#pragma once
#include <array>
#include <cstdint>

#include "fingerprint/bioapi_binding.h"

namespace dvx::fingerprint {

inline constexpr std::uint16_t fingerprint_tag = 0x49F9;
inline constexpr std::uint32_t fingerprint_cache_size = 7000;

// The subsystem's process-wide state: the data cache and the framework binding.
struct FingerprintState {
    std::array<std::uint8_t, fingerprint_cache_size> cache{};
    std::uint32_t cache_length = 0;  // 0: empty
    BindingState binding;
};

FingerprintState& fingerprint_state();

// 0 when the data is valid: at least 1 byte, a readable TLV from byte 1 with tag 0x49F9 and a
// non-empty value, and N not 0. 1 otherwise.
int fingerprint_data_valid(const std::uint8_t* data, std::uint32_t size);

// 1 when the driver holds fingerprint data for the user, else 0. Fills the cache on the way
// (data longer than the cache counts as available but is never cached).
int fingerprint_data_available();

// Wipes and empties the cache and releases the framework library (module unload, tests).
void reset_fingerprint_state();

}  // namespace dvx::fingerprint
