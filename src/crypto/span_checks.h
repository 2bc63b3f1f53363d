// Buffer checks shared by the cipher and MAC routines.
#pragma once
#include <cstdint>
#include <span>

namespace dvx::crypto::detail {

// True when the two buffers share bytes without starting at the same address: in-place
// processing (same start) is fine, any other overlap would read bytes already overwritten.
inline bool partial_overlap(std::span<const std::uint8_t> in, std::span<const std::uint8_t> out) noexcept {
    const auto a = reinterpret_cast<std::uintptr_t>(in.data());
    const auto b = reinterpret_cast<std::uintptr_t>(out.data());
    if (a == b || in.empty() || out.empty()) return false;
    return a < b + out.size() && b < a + in.size();
}

}  // namespace dvx::crypto::detail
