// The TLV reader: BER length forms, bounds on every read and on every sum of sizes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "diag/error_text.h"
#include "diag/log.h"
#include "platform/host/machine.h"
#include "test_log_file.h"
#include "diag/tlv_report.h"
#include "util/tlv.h"

using namespace dvx;
using Bytes = std::vector<std::uint8_t>;

namespace {

class Tlv : public ::testing::Test {
protected:
    void SetUp() override {
        host::install_machine();
        diag::log_reset();
        diag::clear_error_text();
    }
    void TearDown() override {
        diag::log_reset();
        diag::clear_error_text();
        host::uninstall_machine();
    }
    // The last n lines of the log, without stamp and prefix.
    std::vector<std::string> last_lines(std::size_t n) {
        // n must not exceed the number of lines in the log, because lines.size() - n is unsigned.
        const auto lines = logtest::log_lines();
        std::vector<std::string> out;
        for (std::size_t i = lines.size() - n; i < lines.size(); ++i) out.push_back(lines[i].substr(27));
        return out;
    }
};

TEST(TlvLength, DecodesEveryForm) {
    struct Case {
        Bytes bytes;
        std::uint32_t field;
        std::uint64_t length;
    };
    // Each case gives the bytes, the expected size of the length field and the decoded length. A
    // first byte below 0x80 is the length itself. The bytes 0x81 to 0xFF give the count of length
    // bytes that follow, so 0x82 0x01 0x00 is a 3-byte field holding 256. The byte 0x80 is the
    // indefinite form.
    const Case cases[] = {
        {{0x00}, 1, 0},
        {{0x7F}, 1, 127},
        {{0x81, 0x80}, 2, 128},
        {{0x82, 0x01, 0x00}, 3, 256},
        {{0x84, 0x01, 0x02, 0x03, 0x04}, 5, 0x01020304},
        {{0x88, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 9, UINT64_MAX},
        {{0x89, 0xAA, 0, 0, 0, 0, 0, 0, 0, 0x05}, 10, 5},  // only the last 8 bytes count
        {{0x80, 0x11, 0x22, 0x00, 0x00}, 1, 2},          // indefinite: up to the two zero bytes
        {{0x80, 0x00, 0x00}, 1, 0},
        {{0x80, 0x11, 0x22, 0x00}, 1, 3},  // no end mark: the rest of the bytes
        {{0x80, 0x11}, 1, 1},
        {{0x80}, 1, 0},
        {{0x82, 0x01}, 3, 1},  // cut long form: the bytes present, the whole field size
        {{0x84, 0x01, 0x02}, 5, 0x0102},
        {{0xFF}, 128, 0},
    };
    for (const auto& c : cases) {
        // Starting the length at 99 shows that the decoder writes it in every case, including the
        // ones that decode to zero.
        std::uint64_t length = 99;
        EXPECT_EQ(c.field, util::decode_tlv_length(c.bytes.data(), &length, c.bytes.size())) << int(c.bytes[0]);
        EXPECT_EQ(c.length, length) << int(c.bytes[0]) << " " << c.bytes.size();
    }
    std::uint64_t length = 99;
    const std::uint8_t b = 0x05;
    // With no bytes available the field size is 0 and the length is cleared, whatever the byte
    // holds.
    EXPECT_EQ(0u, util::decode_tlv_length(&b, &length, 0));
    EXPECT_EQ(0u, length);
}

TEST_F(Tlv, ReadsAnItemThatFits) {
    // Tag 0x49F9 in two little-endian bytes, a one-byte length of 3 and three value bytes: 2 + 1 +
    // 3 = 6 bytes in all.
    const Bytes item = {0xF9, 0x49, 0x03, 0xAA, 0xBB, 0xCC};
    std::uint16_t tag = 0;
    std::uint64_t length = 0;
    const std::uint8_t* value = nullptr;
    EXPECT_EQ(1, diag::tlv_read(item.data(), 6, &tag, &length, &value));
    EXPECT_EQ(0x49F9, tag);
    EXPECT_EQ(3u, length);
    EXPECT_EQ(item.data() + 3, value);
    EXPECT_TRUE(diag::error_text_is_empty());
    EXPECT_FALSE(logtest::host_file_exists(logtest::default_log));
}

TEST_F(Tlv, ItemPastTheEndIsOutOfRange) {
    const Bytes item = {0xF9, 0x49, 0x03, 0xAA, 0xBB, 0xCC};
    std::uint16_t tag = 0;
    std::uint64_t length = 0;
    const std::uint8_t* value = item.data();
    // The same 6-byte item is offered with a size of 5, and the sum of 6 exceeds it.
    EXPECT_EQ(0, diag::tlv_read(item.data(), 5, &tag, &length, &value));
    EXPECT_EQ(0x49F9, tag);  // what was decoded stays
    EXPECT_EQ(3u, length);
    EXPECT_EQ(nullptr, value);
    EXPECT_STREQ("Data out of range.", diag::error_text());
    EXPECT_EQ((std::vector<std::string>{"Tag: 0x49F9. Length: 3", "Max size: 5", "Content is too large."}),
              last_lines(3));
}

TEST_F(Tlv, TooShortForATag) {
    const std::uint8_t one = 0xF9;
    std::uint16_t tag = 7;
    std::uint64_t length = 7;
    const std::uint8_t* value = nullptr;
    EXPECT_EQ(0, diag::tlv_read(&one, 1, &tag, &length, &value));
    // With fewer than the two tag bytes nothing is decoded, and tag and length are reset to 0
    // rather than kept.
    EXPECT_EQ(0, tag);
    EXPECT_EQ(0u, length);
    EXPECT_EQ((std::vector<std::string>{"Data out of range. Max size: 1"}), last_lines(1));
    EXPECT_STREQ("Data out of range.", diag::error_text());
}

TEST_F(Tlv, CutAndHugeLengthsNeverPass) {
    // In the third case the cut 0x82 form decodes as 0 from the one byte present, but its field
    // claims 3 bytes, so 2 + 3 = 5 exceeds the size of 4. The last two cases declare lengths near
    // UINT64_MAX, so 2 + 9 + length wraps to a number below the size, and the checks must still
    // reject them.
    const Bytes cases[] = {
        {0xF9, 0x49},                                // no length field at all
        {0xF9, 0x49, 0x84, 0x00, 0x00},              // long form cut after two of four bytes
        {0xF9, 0x49, 0x82, 0x00},                    // long form whose length would be 0 if read short
        {0xF9, 0x49, 0x88, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},  // 2 + 9 + length wraps
        {0xF9, 0x49, 0x88, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF6, 0x00},
    };
    for (const auto& item : cases) {
        std::uint16_t tag;
        std::uint64_t length;
        const std::uint8_t* value;
        EXPECT_EQ(0, diag::tlv_read(item.data(), item.size(), &tag, &length, &value)) << item.size();
        // The same bytes read as the first item of a buffer must give a total of 0, the failure
        // value.
        EXPECT_EQ(0u, diag::tlv_total_length(item.data(), 0, item.size())) << item.size();
    }
}

TEST_F(Tlv, TotalLengthOfItemsInABuffer) {
    // The first item is tag 0x0001 with length 2, so 2 + 1 + 2 = 5. In the second, 0x81 0x01 is a
    // two-byte field for length 1, so 2 + 2 + 1 = 5. In the third, the indefinite form measures 1
    // value byte before the two zeros, so 2 + 1 + 1 = 4 and the end mark is not counted.
    const Bytes data = {0x01, 0x00, 0x02, 0xAA, 0xBB,         // 5 bytes
                        0x02, 0x00, 0x81, 0x01, 0xCC,         // 5 bytes
                        0x03, 0x00, 0x80, 0x11, 0x00, 0x00};  // indefinite: 4 bytes counted
    EXPECT_EQ(5u, diag::tlv_total_length(data.data(), 0, data.size()));
    EXPECT_EQ(5u, diag::tlv_total_length(data.data(), 5, data.size()));
    EXPECT_EQ(4u, diag::tlv_total_length(data.data(), 10, data.size()));
    EXPECT_EQ(5u, diag::tlv_total_length(data.data(), 0, 5));  // ends exactly at the size
    EXPECT_TRUE(diag::error_text_is_empty());
}

TEST_F(Tlv, TotalLengthOutOfRange) {
    const Bytes data = {0x01, 0x00, 0x02, 0xAA, 0xBB};
    // At offset 4 only one byte is left, which is too few for a tag.
    EXPECT_EQ(0u, diag::tlv_total_length(data.data(), 4, data.size()));
    EXPECT_EQ((std::vector<std::string>{"Unable to get total tlv length. Data out of range."}), last_lines(1));
    EXPECT_EQ(0u, diag::tlv_total_length(data.data(), UINT64_MAX - 1, data.size()));  // offset + 2 wraps
    EXPECT_EQ(0u, diag::tlv_total_length(data.data(), 0, 4));
    // The offset reported is where the value starts, 2 + 1 = 3, and 3 + 2 exceeds the size of 4.
    EXPECT_EQ((std::vector<std::string>{"Tag: 0x0001. Length: 2", "Offset: 3. Max size: 4", "Content is too large."}),
              last_lines(3));
    EXPECT_STREQ("Data out of range.", diag::error_text());
}

}  // namespace
