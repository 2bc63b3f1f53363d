// Tag-length-value items: a 2-byte little-endian tag, a length in the Basic Encoding Rules form,
// the value. Every read is bounded by the bytes the caller says are there, and every sum of
// sizes is compared without wrapping around.
#include "util/tlv.h"

#include "diag/error_text.h"
#include "diag/log.h"
#include "util/bytes.h"

namespace dvx::util {

namespace {

constexpr std::uint8_t indefinite_length = 0x80;
constexpr const char* out_of_range = "Data out of range.";

// True when a length field of k bytes and a value of length bytes fit into room bytes.
bool fits(std::uint64_t k, std::uint64_t length, std::uint64_t room) { return k <= room && length <= room - k; }

}  // namespace

// Long form whose length bytes run past the end: only the bytes that are there are read, and
// the field is still reported as taking all n + 1 bytes. The caller's size check then fails
// however small the partial length is, and a caller walking items never mistakes a cut field
// for a short one.
std::uint32_t decode_tlv_length(const std::uint8_t* bytes, std::uint64_t* length, std::uint64_t available) {
    *length = 0;
    if (available == 0 || !bytes) return 0;
    const std::uint8_t first = bytes[0];
    if (first < indefinite_length) {
        *length = first;
        return 1;
    }
    if (first == indefinite_length) {
        // The content ends before the first two zero bytes; without them it runs to the end.
        for (std::uint64_t i = 0; i + 2 < available; ++i) {
            if (bytes[i + 1] == 0 && bytes[i + 2] == 0) {
                *length = i;
                return 1;
            }
        }
        *length = available - 1;
        return 1;
    }
    const std::uint32_t n = first & 0x7F;
    const std::uint64_t present = available - 1 < n ? available - 1 : n;
    std::uint64_t value = 0;
    for (std::uint64_t i = 1; i <= present; ++i) value = (value << 8) | bytes[i];  // only the last 8 count
    *length = value;
    return n + 1;
}

int tlv_read(const std::uint8_t* data, std::uint64_t size, std::uint16_t* tag, std::uint64_t* length,
             const std::uint8_t** value) {
    std::uint16_t t = 0;
    std::uint64_t len = 0;
    if (tag) *tag = 0;
    if (length) *length = 0;
    if (value) *value = nullptr;
    if (!data) size = 0;
    if (size < 2) {
        diag::log_line("Data out of range. Max size: %lu", size);
        diag::set_error_text(out_of_range);
        return 0;
    }
    t = load_le16(data);
    const std::uint32_t k = decode_tlv_length(data + 2, &len, size - 2);
    if (tag) *tag = t;
    if (length) *length = len;
    // A missing length field (k = 0) is a cut item, not an empty one.
    if (k != 0 && fits(k, len, size - 2)) {
        if (value) *value = data + 2 + k;
        return 1;
    }
    diag::log_line("Tag: 0x%04X. Length: %I64u", t, len);
    diag::log_line("Max size: %I64u", size);
    diag::log_line("Content is too large.");
    diag::set_error_text(out_of_range);
    return 0;
}

std::uint64_t tlv_total_length(const std::uint8_t* data, std::uint64_t offset, std::uint64_t size) {
    if (!data || offset > size || size - offset < 2) {
        diag::log_line("Unable to get total tlv length. Data out of range.");
        diag::set_error_text(out_of_range);
        return 0;
    }
    const std::uint16_t tag = load_le16(data + offset);
    const std::uint64_t room = size - offset - 2;
    std::uint64_t length = 0;
    const std::uint32_t k = decode_tlv_length(data + offset + 2, &length, room);
    if (k != 0 && fits(k, length, room)) return 2 + k + length;
    diag::log_line("Tag: 0x%04X. Length: %lu", tag, length);
    diag::log_line("Offset: %I64u. Max size: %I64u", offset + 2 + k, size);
    diag::log_line("Content is too large.");
    diag::set_error_text(out_of_range);
    return 0;
}

}  // namespace dvx::util
