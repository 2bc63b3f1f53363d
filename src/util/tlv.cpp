// Tag-length-value items: a 2-byte little-endian tag, a length in the Basic Encoding Rules form,
// the value. Every read is bounded by the bytes the caller says are there, and every sum of
// sizes is compared without wrapping around.
#include "util/tlv.h"

#include "util/byte_cursor.h"

namespace dvx::util {

namespace {

constexpr std::uint8_t indefinite_length = 0x80;

// True when a length field of k bytes and a value of length bytes fit into room bytes.
bool fits(std::uint64_t k, std::uint64_t length, std::uint64_t room) { return k <= room && length <= room - k; }

}  // namespace

// Long form whose length bytes run past the end: only the bytes that are there are read, and
// the field is still reported as taking all n + 1 bytes. The caller's size check then fails
// however small the partial length is, and a caller walking items never mistakes a cut field
// for a short one.
std::uint32_t decode_tlv_length(std::span<const std::uint8_t> bytes, std::uint64_t* length) {
    *length = 0;
    ByteReader r(bytes);
    const std::uint8_t first = r.u8();
    if (r.failed()) return 0;
    if (first < indefinite_length) {
        *length = first;
        return 1;
    }
    const std::uint64_t available = bytes.size();
    if (first == indefinite_length) {
        // The content ends before the first two zero bytes; without them it runs to the end.
        for (std::uint64_t i = 0; i + 2 < available; ++i) {
            if (r.u8() == 0 && r.has(1) && bytes[r.offset()] == 0) {
                *length = i;
                return 1;
            }
        }
        *length = available - 1;
        return 1;
    }
    const std::uint32_t n = first & 0x7F;
    std::uint64_t value = 0;
    for (std::uint32_t i = 0; i < n && r.has(1); ++i) value = (value << 8) | r.u8();  // only the last 8 count
    *length = value;
    return n + 1;
}

std::uint32_t decode_tlv_length(const std::uint8_t* bytes, std::uint64_t* length, std::uint64_t available) {
    if (!bytes) {
        *length = 0;
        return 0;
    }
    return decode_tlv_length(std::span<const std::uint8_t>(bytes, static_cast<std::size_t>(available)), length);
}

TlvItem parse_tlv(std::span<const std::uint8_t> data) noexcept {
    TlvItem item;
    ByteReader r(data);
    item.tag = r.le16();
    if (r.failed()) return item;
    const std::span<const std::uint8_t> rest = r.rest();
    item.length_field = decode_tlv_length(rest, &item.length);
    // A missing length field (0 bytes) is a cut item, not an empty one.
    if (item.length_field == 0 || !fits(item.length_field, item.length, rest.size())) {
        item.status = TlvStatus::too_large;
        return item;
    }
    item.status = TlvStatus::ok;
    item.value = rest.subspan(item.length_field, static_cast<std::size_t>(item.length));
    return item;
}

}  // namespace dvx::util
