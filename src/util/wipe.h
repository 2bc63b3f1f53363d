// Wiped buffers for secrets, over the platform's scrub primitive.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/secure_wipe.h"

namespace dvx::util {

using platform::secure_wipe;

template <class Ch>
void secure_wipe(std::basic_string<Ch>& s) {
    secure_wipe(s.data(), s.capacity() * sizeof(Ch));
    s.clear();
}

// A fixed buffer that held a secret, zero-filled when it goes out of scope.
template <class T, std::size_t N>
struct SecretArray {
    std::array<T, N> bytes{};
    SecretArray() = default;
    SecretArray(const SecretArray&) = delete;
    SecretArray& operator=(const SecretArray&) = delete;
    ~SecretArray() { secure_wipe(bytes.data(), sizeof(bytes)); }
};

// A zeroed heap buffer for a secret, wiped before it is freed.
struct SecretBytes {
    std::vector<std::uint8_t> bytes;
    explicit SecretBytes(std::size_t n) : bytes(n, 0) {}
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    ~SecretBytes() { secure_wipe(bytes.data(), bytes.size()); }
};

}  // namespace dvx::util
