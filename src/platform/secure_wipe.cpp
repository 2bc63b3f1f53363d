/*
 * Zeroes each byte through a volatile pointer, so the stores are kept.
 */
#include "platform/secure_wipe.h"

namespace dvx::platform {

void secure_wipe(void* data, std::size_t size) {
    volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
    while (size--) *p++ = 0;
}

}  // namespace dvx::platform
