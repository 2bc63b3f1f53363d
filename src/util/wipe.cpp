/*
 * Zeroes memory through a volatile pointer, so the compiler keeps every store.
 */
#include "util/wipe.h"

namespace dvx::util {

void secure_wipe(void* data, std::size_t size) {
    volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
    while (size--) *p++ = 0;
}

}  // namespace dvx::util
