// QRVSEC_ASSIGN_PROCESS_ID / QRVSEC_RELEASE_PROCESS_ID, and the security process id that opens
// the low-level command and the crypto operation blocks as well.
#pragma once
#include <cstddef>

namespace dvx::driver::process_id_layout {
inline constexpr std::size_t process_id = 8;  // u32, answered by assign, sent by release
}  // namespace dvx::driver::process_id_layout
