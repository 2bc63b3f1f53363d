// The parts of the seam that need no library.
#include "crypto/sim_primitives.h"

namespace dvx::sim::crypto {

// Returns "?" for a value outside the four named statuses.
const char* status_name(Status s) {
    switch (s) {
    case Status::ok: return "ok";
    case Status::invalid: return "invalid";
    case Status::failed: return "failed";
    case Status::not_supported: return "not supported";
    }
    return "?";
}

// 16 bytes for AES, 8 for every DES form.
std::size_t block_size(Cipher cipher) { return cipher == Cipher::aes ? 16 : 8; }

// Different lengths answer false at once. For equal lengths, every byte pair is ORed into diff;
// the volatile keeps the loop from stopping at the first difference.
bool equal_in_constant_time(bytes_in a, bytes_in b) {
    if (a.size() != b.size()) return false;
    volatile std::uint8_t diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff = static_cast<std::uint8_t>(diff | (a[i] ^ b[i]));
    return diff == 0;
}

}  // namespace dvx::sim::crypto
