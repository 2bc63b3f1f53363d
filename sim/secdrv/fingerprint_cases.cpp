/*
 * Produces fingerprint data for named test cases, starting from well-formed data and then
 * overwriting the count byte or single record length fields to make malformed layouts. The offsets
 * of the length fields are found by walking the TLV header and then each record.
 */
#include "secdrv/fingerprint_cases.h"

#include "secdrv/secdrv_config.h"
#include "util/byte_cursor.h"

namespace dvx::sim::secdrv {

std::vector<std::uint8_t> make_fingerprint_records(const std::vector<FingerRecord>& records, int count) {
    // make_fingerprint_data lays out well-formed records; the lengths are then set as asked.
    std::vector<std::vector<std::uint8_t>> templates;
    for (const auto& r : records) templates.push_back(r.templ);
    std::vector<std::uint8_t> data = make_fingerprint_data(templates);
    // Only the low byte is kept, so a count of 300 stores 44.
    if (count >= 0) data[0] = static_cast<std::uint8_t>(count);
    util::ByteReader head(data);
    head.skip(3);
    const std::uint8_t first = head.u8();
    // If the first length byte is below 0x80, it is a short-form length and the value starts at
    // offset 4. Otherwise its low 7 bits count the length bytes that follow, so 0x82 puts the
    // value at offset 6.
    const std::size_t value_at = 4 + (first < 0x80 ? 0 : first & 0x7F);
    std::size_t at = value_at;
    for (const auto& r : records) {
        // The 4-byte little-endian length field sits right after the record's 4-byte marker.
        if (r.length >= 0) util::ByteWriter(data).seek(at + 4).le32(static_cast<std::uint32_t>(r.length));
        // Each record takes 4 + 4 + template bytes, so a 96-byte template advances the offset by
        // 104.
        at += 8 + r.templ.size();
    }
    return data;
}

std::vector<std::uint8_t> fingerprint_case_data(FingerprintCase c) {
    switch (c) {
        case FingerprintCase::none: return {};
        case FingerprintCase::one: return make_fingerprint_data({demo_finger(0)});
        case FingerprintCase::several: return make_fingerprint_data({demo_finger(0), demo_finger(1), demo_finger(2)});
        case FingerprintCase::zero_length:
            // The second record's length field says 0; its 4 bytes of marker and length remain.
            return make_fingerprint_records({{demo_finger(0), -1}, {{}, 0}});
        // The second record claims 0x1000 bytes (4096) but holds a 96-byte template.
        case FingerprintCase::past_end: return make_fingerprint_records({{demo_finger(0), -1}, {demo_finger(1), 0x1000}});
        case FingerprintCase::oversized: return make_fingerprint_data({std::vector<std::uint8_t>(7990, 0x11)});
    }
    // This is reached only for a value outside the enum.
    return {};
}

}  // namespace dvx::sim::secdrv
