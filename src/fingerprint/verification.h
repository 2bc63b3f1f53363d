// One fingerprint verification of the pre-boot user: the enrolled data from the driver (or the
// cache), wrapped into a record for the sensor, checked by the fingerprint framework.
#pragma once
#include <cstdint>

namespace dvx::fingerprint {

// Results besides 0 and the driver's or the framework's own statuses.
inline constexpr std::uint32_t verify_no_data = 0xFFFFFFFF;
inline constexpr std::uint32_t verify_out_of_memory = 8;
inline constexpr std::uint32_t verify_invalid_data = 13;  // the data cannot be wrapped for the sensor
inline constexpr std::uint32_t verify_cancelled = 0x1801;  // the user cancelled the capture

// 0 when a verification ran (match then says whether the finger matched), 0xFFFFFFFF when there
// is no fingerprint data, 8 when memory ran out, 13 when the data could not be wrapped for the
// sensor, else the driver's or the framework's status. 0x1801 means the user cancelled the
// capture.
//
// Enrolled data that the driver delivers invalid, with nothing in the cache, counts as "no
// fingers enrolled yet": the result is 0 with match = 1 and no capture. That is only fit for a
// step that another factor (the password) has already passed; see verify_fingerprint_strict.
std::uint32_t verify_fingerprint(int* match, int use_cache);

// The same verification for a fingerprint that is the only factor, as when it alone unlocks the
// workstation: missing or invalid enrolled data never passes. Where verify_fingerprint answers
// 0 with match = 1 without a capture, this answers 13 with match = 0 and a log line. Only a
// capture that the framework reports as a match gives 0 with match = 1; the caller grants
// access on exactly that.
std::uint32_t verify_fingerprint_strict(int* match, int use_cache);

// One framework round over a built record (bir, of bir_size bytes, its total length in its
// first 4 bytes): initialise, load and attach the sensor module, verify, detach, unload,
// terminate. 0 or the framework's status (0xFFFFFFFF without the framework library); sets match.
std::uint32_t verify_fingerprint_bir(const std::uint8_t* bir, std::uint32_t bir_size, int* match);

}  // namespace dvx::fingerprint
