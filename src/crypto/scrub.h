// Zero-fills key schedules and intermediate blocks of the cipher code. The stores go through a
// volatile pointer so that the compiler cannot drop them as dead.
#pragma once
#include <cstddef>

namespace dvx::crypto::detail {

inline void scrub(void* data, std::size_t size) noexcept {
    volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) p[i] = 0;
}

template <class T>
inline void scrub_object(T& object) noexcept {
    scrub(&object, sizeof object);
}

}  // namespace dvx::crypto::detail
