// One fingerprint verification of the pre-boot user: the enrolled data from the driver (or the
// cache), wrapped into a record for the sensor, checked by the fingerprint framework.
#pragma once
#include <cstdint>

namespace dvx::fingerprint {

// 0 when a verification ran (match then says whether the finger matched), 0xFFFFFFFF when there
// is no fingerprint data, 8 when memory ran out, else the driver's or the framework's status.
// 0x1801 means the user cancelled the capture.
std::uint32_t verify_fingerprint(int* match, int use_cache);

}  // namespace dvx::fingerprint
