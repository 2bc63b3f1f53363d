// Tag-length-value items: a 2-byte little-endian tag, a BER length, the value.
// Reading never copies and never reads past the bytes it is given.
#pragma once
#include <cstdint>

namespace dvx::util {

// The bytes the length field at bytes takes (0 when nothing is available). A long form cut by
// the end of the available bytes still reports all its n + 1 bytes, with the length made of the
// bytes that are there, so that no size check can pass it.
std::uint32_t decode_tlv_length(const std::uint8_t* bytes, std::uint64_t* length, std::uint64_t available);
// 1 when the whole item (a length field included) lies inside size; otherwise 0, three log lines
// and the last-error text "Data out of range.". tag and length keep what was decoded; value is
// null unless the item fits.
int tlv_read(const std::uint8_t* data, std::uint64_t size, std::uint16_t* tag, std::uint64_t* length,
             const std::uint8_t** value);
// The whole size of the item at offset (tag, length field, value), or 0 when it does not fit.
std::uint64_t tlv_total_length(const std::uint8_t* data, std::uint64_t offset, std::uint64_t size);

}  // namespace dvx::util
