// The record built for the sensor from the driver's fingerprint data.
#include "fingerprint/fingerprint_bir.h"

#include "fingerprint_fixture.h"
#include <cstdio>

#include "util/byte_cursor.h"

namespace fingerprint_test {
namespace {

using dvx::fingerprint::build_fingerprint_bir;

class BirTest : public FingerprintTest {
protected:
    bool with_framework() const override { return false; }

    // Builds into a buffer of size + 36 bytes, as the verification does; the buffer is cut to
    // the total length on success.
    int build(const Bytes& data) {
        // The 0xEE fill shows which bytes the builder clears or writes.
        bir.assign(data.size() + 36, 0xEE);
        bir_size = static_cast<std::uint32_t>(bir.size());
        // Empty data is passed as a null pointer with length 0.
        const int ok = build_fingerprint_bir(data.empty() ? nullptr : data.data(),
                                             static_cast<std::uint32_t>(data.size()), bir.data(), &bir_size);
        return ok;
    }
    // The first four bytes of the record hold its total length, little-endian.
    std::uint32_t total() const { return dvx::util::ByteReader(bir).le32(); }

    Bytes bir;
    std::uint32_t bir_size = 0;
};

TEST_F(BirTest, TwoRecordsMakeTheHeaderAndBothTemplates) {
    const Bytes a = {1, 2, 3, 4, 5}, b = {9, 8};
    ASSERT_EQ(1, build(sim::make_fingerprint_data({a, b})));
    // Layout: a 16-byte header with the total in bytes 0 to 3, then count 2, a zero word and 0x40,
    // then each template as a 32-bit length followed by its bytes; the total is 16 + 8 + 9 + 6 =
    // 39.
    const Bytes expected = {
        0, 0, 0, 0, 1, 4, 0x12, 0, 1, 0, 0xFE, 4, 8, 0, 0, 0,  // header, length patched below
        2, 0, 0, 0, 0x40, 0, 0, 0,                              // count, zero, 0x40
        5, 0, 0, 0, 1, 2, 3, 4, 5,                              // first template
        2, 0, 0, 0, 9, 8,                                       // second template
    };
    EXPECT_EQ(expected.size(), total());
    Bytes head(bir.begin(), bir.begin() + static_cast<std::ptrdiff_t>(expected.size()));
    // The total, 39, sits in byte 0 alone, so zeroing that byte matches the placeholder in
    // expected.
    head[0] = 0;
    EXPECT_EQ(expected, head);
    // Everything past the record is zero: the buffer was cleared first.
    for (std::size_t i = expected.size(); i < bir.size(); ++i) ASSERT_EQ(0, bir[i]) << i;
}

TEST_F(BirTest, FailuresAndTheirLines) {
    const Bytes finger = sim::demo_finger(0);
    const struct {
        const char* name;
        Bytes data;
        const char* line;
        const char* second_line;
    } cases[] = {
        {"1 byte, N = 2, no TLV", {2}, "Corrupted fingerprint data.", nullptr},
        {"another tag", {1, 0xF8, 0x49, 0x02, 0xAA, 0xBB}, "Invalid fingerprint data. Tag: 0x49F8 (expected 0x49F9)",
         nullptr},
        {"L past the end", sim::fingerprint_case_data(sim::FingerprintCase::past_end),
         "Data overflow at fingerprint data 2. BIR length: 4096.", "Current offset: 108. Maximum size: 208"},
        {"N = 3 with two records", sim::make_fingerprint_records({{finger, -1}, {finger, -1}}, 3),
         "Data overflow at fingerprint data 3. Expected data: 03 00 00 00", "Current offset: 208. Maximum size: 208"},
        {"marker without its length", {1, 0xF9, 0x49, 0x06, 3, 0, 0, 0, 8, 0},
         "Data overflow at fingerprint data 1. BIR length: 0.", "Current offset: 4. Maximum size: 6"},
        {"L of 3", sim::make_fingerprint_records({{{7, 7}, 3}}), "Invalid fingerprint template length at fingerprint data 1: 3.",
         nullptr},
        {"L of 1", sim::make_fingerprint_records({{{}, 1}}), "Invalid fingerprint template length at fingerprint data 1: 1.",
         nullptr},
    };
    for (const auto& c : cases) {
        // The log is reset for each case so that a line logged by one case cannot satisfy the
        // next.
        dvx::diag::log_reset();
        EXPECT_EQ(0, build(c.data)) << c.name;
        EXPECT_TRUE(logged(c.line)) << c.name << "\n" << log_text();
        if (c.second_line) {
            EXPECT_TRUE(logged(c.second_line)) << c.name << "\n" << log_text();
        }
        // The log file is removed on the host path as well, so one case's lines do not mix with
        // the next case's.
        std::remove(dvx::host::machine().host_path(dvx::diag::log_file_path()).c_str());
    }
}

TEST_F(BirTest, RecordOfLengthZeroEndsTheListSuccessfully) {
    enable_debug_log();
    ASSERT_EQ(1, build(sim::fingerprint_case_data(sim::FingerprintCase::zero_length)));
    // One template of 96 bytes gives 24 bytes of head, 4 bytes of length and 96 bytes of data, 124
    // in all.
    EXPECT_EQ(24u + 4 + 96, total());
    EXPECT_EQ(1, bir[16]);  // the record announces the one template it holds
    // Byte 24, the low byte of the template's length, is 96.
    EXPECT_EQ(96, bir[24]);
    EXPECT_TRUE(logged("Not data at fingerprint data #2"));
}

TEST_F(BirTest, SizesAtTheEdges) {
    // No data: nothing to build, success with size 0.
    EXPECT_EQ(1, build({}));
    EXPECT_EQ(0u, bir_size);
    // A buffer below size + 32 asks for size + 28.
    const Bytes data = sim::fingerprint_case_data(sim::FingerprintCase::one);
    // size + 31 is one byte below the size + 32 threshold.
    Bytes small(data.size() + 31, 0xEE);
    auto size = static_cast<std::uint32_t>(small.size());
    EXPECT_EQ(0, build_fingerprint_bir(data.data(), static_cast<std::uint32_t>(data.size()), small.data(), &size));
    EXPECT_EQ(data.size() + 28, size);
    // Even on failure the builder clears the whole buffer.
    EXPECT_EQ(Bytes(small.size(), 0), small);
    // Count 0: only the head.
    Bytes none = data;
    // With a count byte of 0 only the 24-byte head is built.
    none[0] = 0;
    ASSERT_EQ(1, build(none));
    EXPECT_EQ(24u, total());
}

}  // namespace
}  // namespace fingerprint_test
