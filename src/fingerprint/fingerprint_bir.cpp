#include "fingerprint/fingerprint_bir.h"

#include <span>

#include "diag/log.h"
#include "fingerprint/fingerprint_data.h"
#include "util/byte_cursor.h"
#include "diag/tlv_report.h"

namespace dvx::fingerprint {

namespace {

constexpr std::uint32_t record_length_field = 4;

void write_head(util::ByteWriter& out, std::uint8_t count) {
    out.le32(0)        // total length, written last
        .u8(1)         // header version
        .u8(4)         // processed data
        .le16(0x0012)  // format owner
        .le16(0x0001)  // format id
        .u8(0xFE)      // quality: not supported
        .u8(4)         // purpose: enrol for verification only
        .le32(0x00000008)  // factor: fingerprint
        .u8(count)
        .fill(3, 0)
        .le32(0x00000040);
}

void overflow_lines(std::size_t offset, std::size_t maximum) {
    diag::log_line("Current offset: %lu. Maximum size: %lu", static_cast<std::uint32_t>(offset),
                   static_cast<std::uint32_t>(maximum));
}

enum class Records { complete, stopped, failed };

// Copies the templates of up to `count` records from the TLV value into out; `written` counts
// the records copied.
Records copy_records(std::span<const std::uint8_t> value, std::uint8_t count, util::ByteWriter& out,
                     std::uint8_t* written) {
    util::ByteReader in(value);
    for (int k = 1; k <= count; ++k) {
        if (!in.has(4)) {
            diag::log_line("Data overflow at fingerprint data %d. Expected data: 03 00 00 00", k);
            overflow_lines(in.offset(), value.size());
            return Records::failed;
        }
        in.skip(4);  // marker; only its presence counts
        diag::debug_line("Read finger data %d", k);
        const std::size_t length_at = in.offset();
        const bool readable = in.has(record_length_field);
        const std::uint32_t length = readable ? in.le32() : 0;
        diag::debug_line("The length of the fingerprint template: 0x%X", length);
        // L counts from its own field: the record ends L bytes after length_at.
        if (!readable || std::uint64_t{length_at} + length > value.size()) {
            diag::log_line("Data overflow at fingerprint data %d. BIR length: %lu.", k, length);
            overflow_lines(length_at, value.size());
            return Records::failed;
        }
        if (length == 0) {
            diag::debug_line("Not data at fingerprint data #%d", k);
            return Records::stopped;
        }
        if (length < record_length_field) {
            // Shorter than its own length field: no template can be cut from it.
            diag::log_line("Invalid fingerprint template length at fingerprint data %d: %lu.", k, length);
            return Records::failed;
        }
        const std::span<const std::uint8_t> templ = in.bytes(length - record_length_field);
        out.le32(length - record_length_field).bytes(templ);
        if (in.failed() || out.failed()) return Records::failed;
        *written = static_cast<std::uint8_t>(k);
    }
    return Records::complete;
}

}  // namespace

int build_fingerprint_bir(const std::uint8_t* data, std::uint32_t size, std::uint8_t* bir, std::uint32_t* bir_size) {
    if (!bir_size) return 0;
    if (bir) {
        for (std::uint32_t i = 0; i < *bir_size; ++i) bir[i] = 0;
    }
    if (!data || size < 1) {
        *bir_size = 0;
        return 1;
    }
    if (!bir || std::uint64_t{*bir_size} < std::uint64_t{size} + 32) {
        const std::uint64_t needed = std::uint64_t{size} + 28;
        *bir_size = needed > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(needed);
        return 0;
    }
    util::ByteWriter out(std::span<std::uint8_t>(bir, *bir_size));
    const std::uint8_t count = data[0];
    write_head(out, count);

    std::uint16_t tag = 0;
    std::uint64_t length = 0;
    const std::uint8_t* value = nullptr;
    if (!diag::tlv_read(data + 1, size - 1, &tag, &length, &value)) {
        diag::log_line("Corrupted fingerprint data.");
        return 0;
    }
    if (tag != fingerprint_tag) {
        diag::log_line("Invalid fingerprint data. Tag: 0x%02X (expected 0x49F9)", tag);
        return 0;
    }
    std::uint8_t written = 0;
    const Records records = copy_records(std::span<const std::uint8_t>(value, static_cast<std::size_t>(length)),
                                         count, out, &written);
    // The total counts what was written; a record list cut short by a record of length 0
    // announces only the records it holds.
    const auto total = static_cast<std::uint32_t>(out.offset());
    util::ByteWriter(std::span<std::uint8_t>(bir, *bir_size)).le32(total);
    if (records == Records::stopped) bir[bir_head_size - 8] = written;
    return records == Records::failed ? 0 : 1;
}

}  // namespace dvx::fingerprint
