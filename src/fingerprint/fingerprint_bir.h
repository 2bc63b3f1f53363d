// The biometric identification record handed to the sensor module, built from the driver's
// fingerprint data: a 16-byte BioAPI 1.1 header, then the sensor's opaque data (the record
// count, a fixed word and each template with its length).
#pragma once
#include <cstdint>

namespace dvx::fingerprint {

inline constexpr std::uint32_t bir_header_size = 16;
inline constexpr std::uint32_t bir_head_size = 24;  // header and the opaque data's own head

// 1 on success, 0 on failure. bir_size: in, the capacity of bir (which is zeroed first); out,
// on a capacity below size + 32 the size to retry with. On success the record's total length
// stands in its first 4 bytes. Data shorter than 1 byte builds nothing and succeeds. The build
// stops, successfully, at a record of length 0, and fails with log lines at corrupted data,
// another tag, a record that runs past the data or a record length of 1 to 3.
int build_fingerprint_bir(const std::uint8_t* data, std::uint32_t size, std::uint8_t* bir, std::uint32_t* bir_size);

}  // namespace dvx::fingerprint
