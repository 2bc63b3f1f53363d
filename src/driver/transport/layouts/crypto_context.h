// The context that the elliptic-curve and block-cipher commands share: created, used by every
// command in between, deleted.
#pragma once
#include <cstddef>

namespace dvx::driver::crypto_context_layout {
inline constexpr std::size_t context = 8;  // u32: answered by create, sent by every later command
}  // namespace dvx::driver::crypto_context_layout
