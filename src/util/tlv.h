// Tag-length-value items: a 2-byte little-endian tag, a BER length, the value.
// Reading never copies and never reads past the bytes it is given; it reports what it found and
// leaves the reporting of a bad item to its caller.
#pragma once
#include <cstdint>
#include <span>

namespace dvx::util {

// The bytes the length field at the start of `bytes` takes (0 when nothing is available). A long
// form cut by the end of the available bytes still reports all its n + 1 bytes, with the length
// made of the bytes that are there, so that no size check can pass it.
std::uint32_t decode_tlv_length(std::span<const std::uint8_t> bytes, std::uint64_t* length);
std::uint32_t decode_tlv_length(const std::uint8_t* bytes, std::uint64_t* length, std::uint64_t available);

enum class TlvStatus {
    ok,
    no_tag,     // fewer than two bytes
    too_large,  // the length field or the value runs past the end
};

// One item at the start of the data. tag and length keep what was decoded whatever the status;
// value is set only when the item fits.
struct TlvItem {
    TlvStatus status = TlvStatus::no_tag;
    std::uint16_t tag = 0;
    std::uint64_t length = 0;
    std::uint32_t length_field = 0;  // bytes of the length field
    std::span<const std::uint8_t> value{};
    // Tag, length field and value.
    std::uint64_t total() const noexcept { return 2 + length_field + length; }
};

TlvItem parse_tlv(std::span<const std::uint8_t> data) noexcept;

}  // namespace dvx::util
