// Tag-length-value items: a 2-byte little-endian tag, a BER length, the value.
// Reading never copies and never reads past the bytes it is given.
#pragma once
#include <cstdint>

namespace dvx::util {

std::uint32_t decode_tlv_length(const std::uint8_t* bytes, std::uint64_t* length, std::uint64_t available);
int tlv_read(const std::uint8_t* data, std::uint64_t size, std::uint16_t* tag, std::uint64_t* length,
             const std::uint8_t** value);
std::uint64_t tlv_total_length(const std::uint8_t* data, std::uint64_t offset, std::uint64_t size);

}  // namespace dvx::util
