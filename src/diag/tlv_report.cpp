// The TLV reader's results put into the log and the last-error text.
#include "diag/tlv_report.h"

#include <span>

#include "diag/error_text.h"
#include "diag/log.h"
#include "util/byte_cursor.h"
#include "util/tlv.h"

namespace dvx::diag {

namespace {
// The last-error text that every failure of both functions sets.
constexpr const char* out_of_range = "Data out of range.";

// A null pointer gives an empty span whatever size says.
std::span<const std::uint8_t> whole(const std::uint8_t* data, std::uint64_t size) {
    return data ? std::span<const std::uint8_t>(data, static_cast<std::size_t>(size)) : std::span<const std::uint8_t>();
}
}  // namespace

int tlv_read(const std::uint8_t* data, std::uint64_t size, std::uint16_t* tag, std::uint64_t* length,
             const std::uint8_t** value) {
    // The outputs are reset first, so a failure leaves 0 and null in any that are not filled
    // below.
    if (tag) *tag = 0;
    if (length) *length = 0;
    if (value) *value = nullptr;
    if (!data) size = 0;
    const util::TlvItem item = util::parse_tlv(whole(data, size));
    // no_tag: not even a tag could be read, so one log line reports only the size.
    if (item.status == util::TlvStatus::no_tag) {
        log_line("Data out of range. Max size: %lu", size);
        set_error_text(out_of_range);
        return 0;
    }
    if (tag) *tag = item.tag;
    if (length) *length = item.length;
    // Only a complete item hands out its value; for any other status the tag and length stay as
    // decoded.
    if (item.status == util::TlvStatus::ok) {
        if (value) *value = item.value.data();
        return 1;
    }
    log_line("Tag: 0x%04X. Length: %I64u", item.tag, item.length);
    log_line("Max size: %I64u", size);
    log_line("Content is too large.");
    set_error_text(out_of_range);
    return 0;
}

std::uint64_t tlv_total_length(const std::uint8_t* data, std::uint64_t offset, std::uint64_t size) {
    // At least two bytes must remain after offset: offset 10 with size 11 leaves 1 and fails here.
    if (!data || offset > size || size - offset < 2) {
        log_line("Unable to get total tlv length. Data out of range.");
        set_error_text(out_of_range);
        return 0;
    }
    util::ByteReader r(whole(data, size));
    // The item is parsed from offset to the end of data, so its limit is size - offset.
    const util::TlvItem item = util::parse_tlv(r.seek(static_cast<std::size_t>(offset)).rest());
    if (item.status == util::TlvStatus::ok) return item.total();
    log_line("Tag: 0x%04X. Length: %lu", item.tag, item.length);
    // The logged offset is offset plus 2 and length_field, the value's start as the position
    // within data.
    log_line("Offset: %I64u. Max size: %I64u", offset + 2 + item.length_field, size);
    log_line("Content is too large.");
    set_error_text(out_of_range);
    return 0;
}

}  // namespace dvx::diag
