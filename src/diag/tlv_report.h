// Reading tag-length-value items with the log lines and the last-error text that report an
// item which does not fit.
#pragma once
#include <cstdint>

namespace dvx::diag {

// 1 when the whole item (a length field included) lies inside size; otherwise 0, three log lines
// and the last-error text "Data out of range.". tag and length keep what was decoded; value is
// null unless the item fits.
int tlv_read(const std::uint8_t* data, std::uint64_t size, std::uint16_t* tag, std::uint64_t* length,
             const std::uint8_t** value);
// The whole size of the item at offset (tag, length field, value), or 0 when it does not fit.
std::uint64_t tlv_total_length(const std::uint8_t* data, std::uint64_t offset, std::uint64_t size);

}  // namespace dvx::diag
