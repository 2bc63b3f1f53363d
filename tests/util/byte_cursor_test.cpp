// The byte cursor: fields in both byte orders, and a failure state that sticks once a read or a
// write would pass the end, without touching a byte outside the span.
#include "util/byte_cursor.h"

#include <array>
#include <gtest/gtest.h>

namespace dvx::util {
namespace {

TEST(ByteCursor, ReadsFieldsInBothByteOrders) {
    // In order, the bytes hold a u8, little- and big-endian 16- and 32-bit values, and two
    // UTF-16LE code units, which takes 17 bytes and leaves 3.
    const std::array<std::uint8_t, 20> data{0x01, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0x12, 0x34, 0x12,
                                            0x34, 0x56, 0x78, 0x41, 0x00, 0x42, 0x30, 0xFF, 0xEE, 0xDD};
    ByteReader r(data);
    EXPECT_EQ(r.u8(), 0x01);
    EXPECT_EQ(r.le16(), 0x1234);
    EXPECT_EQ(r.le32(), 0x12345678u);
    EXPECT_EQ(r.be16(), 0x1234);
    EXPECT_EQ(r.be32(), 0x12345678u);
    // The argument counts code units, not bytes: 2 units read 41 00 42 30.
    EXPECT_EQ(r.utf16le(2), u"A\u3042");
    EXPECT_EQ(r.remaining(), 3u);
    EXPECT_TRUE(r.ok());
    // From offset 1, the eight bytes 34 12 78 56 34 12 12 34 read little-endian give
    // 0x3412123456781234.
    EXPECT_EQ(ByteReader(data).seek(1).le64(), 0x3412123456781234ull);
}

TEST(ByteCursor, ReadPastTheEndFailsAndSticks) {
    const std::array<std::uint8_t, 6> backing{1, 2, 3, 4, 0xAA, 0xBB};  // only 4 are given
    // The span covers 4 of the 6 bytes, so 0xAA and 0xBB lie outside the cursor.
    ByteReader r(std::span<const std::uint8_t>(backing).first(4));
    EXPECT_EQ(r.le16(), 0x0201);
    // Four bytes are needed and two remain, so the read yields 0 and sets the failure state.
    EXPECT_EQ(r.le32(), 0u);  // would read 0xAA 0xBB
    EXPECT_TRUE(r.failed());
    EXPECT_EQ(r.u8(), 0);  // stays failed although one byte was left
    EXPECT_TRUE(r.bytes(0).empty());
    EXPECT_EQ(r.remaining(), 0u);

    std::array<std::uint8_t, 3> out{9, 9, 9};
    ByteReader r2(std::span<const std::uint8_t>(backing).first(2));
    // Copying 3 bytes from a 2-byte span fails, and the whole destination is zeroed rather than
    // left holding the 9s.
    EXPECT_FALSE(r2.copy_to(out));
    EXPECT_EQ(out, (std::array<std::uint8_t, 3>{0, 0, 0}));

    struct Case { const char* what; bool (*run)(ByteReader&); };
    const Case cases[] = {
        {"seek past end", [](ByteReader& c) { c.seek(5); return c.failed(); }},
        {"skip past end", [](ByteReader& c) { c.skip(5); return c.failed(); }},
        {"utf16 past end", [](ByteReader& c) { return c.utf16le(3).empty() && c.failed(); }},
        {"huge length", [](ByteReader& c) { return c.bytes(SIZE_MAX).empty() && c.failed(); }},
        {"sub past end", [](ByteReader& c) { ByteReader s = c.sub(5); return s.failed() && c.failed(); }},
        {"be32 past end", [](ByteReader& c) { c.skip(1); return c.be32() == 0 && c.failed(); }},
    };
    // Each case gets a fresh 4-byte cursor, so a failure does not carry over into the next case.
    for (const Case& c : cases) {
        ByteReader cur(std::span<const std::uint8_t>(backing).first(4));
        EXPECT_TRUE(c.run(cur)) << c.what;
    }
}

TEST(ByteCursor, WritePastTheEndChangesNothingOutsideAndSticks) {
    std::array<std::uint8_t, 8> backing{};
    backing.fill(0xCC);
    ByteWriter w(std::span<std::uint8_t>(backing).first(6));
    w.le16(0x1234).be16(0x5678);
    EXPECT_TRUE(w.ok());
    // Two bytes remain in the 6-byte window, so none of the four is written, and bytes 4 and 5
    // keep 0xCC.
    w.le32(0xDEADBEEF);  // 4 bytes into 2: refused whole
    EXPECT_TRUE(w.failed());
    w.u8(0x11);  // sticks
    EXPECT_EQ(backing, (std::array<std::uint8_t, 8>{0x34, 0x12, 0x56, 0x78, 0xCC, 0xCC, 0xCC, 0xCC}));

    struct Case { const char* what; void (*run)(ByteWriter&); };
    const Case cases[] = {
        {"utf16", [](ByteWriter& c) { c.utf16le(u"abcd"); }},
        {"bytes", [](ByteWriter& c) { const std::uint8_t b[5] = {}; c.bytes(b); }},
        {"fill", [](ByteWriter& c) { c.fill(5, 0); }},
        {"le64", [](ByteWriter& c) { c.le64(1); }},
        {"seek", [](ByteWriter& c) { c.seek(5).u8(1); }},
        {"reserve", [](ByteWriter& c) { (void)c.reserve(5); }},
    };
    // Each operation needs 5 to 8 bytes from a 4-byte window. All 8 backing bytes must stay 0xCC,
    // so not even a partial write may land.
    for (const Case& c : cases) {
        backing.fill(0xCC);
        ByteWriter cur(std::span<std::uint8_t>(backing).first(4));
        c.run(cur);
        EXPECT_TRUE(cur.failed()) << c.what;
        EXPECT_EQ(backing, (std::array<std::uint8_t, 8>{0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC})) << c.what;
    }
}

TEST(ByteCursor, WritesFieldsAndText) {
    std::array<std::uint8_t, 16> out{};
    ByteWriter w(out);
    w.u8(1).le16(0x0302).be32(0x04050607).utf16le(u"\u3042").fill(2, 0xFF).le32(0x0B0A0908);
    EXPECT_TRUE(w.ok());
    // The writes take 1 + 2 + 4 + 2 + 2 + 4 = 15 bytes, leaving the last byte 0.
    EXPECT_EQ(w.offset(), 15u);
    EXPECT_EQ(out, (std::array<std::uint8_t, 16>{1, 2, 3, 4, 5, 6, 7, 0x42, 0x30, 0xFF, 0xFF, 8, 9, 10, 11, 0}));
    EXPECT_EQ(le32_at(out, 11), 0x0B0A0908u);
    // Bytes 13 to 16 pass the 16-byte end, so le32_at returns 0 instead of a partial value.
    EXPECT_EQ(le32_at(out, 13), 0u);
}

TEST(ByteCursor, CountedTextRoundTripsAndRefusesWhatDoesNotFit) {
    std::array<std::uint8_t, 8> out{};
    ByteWriter w(out);
    w.counted_utf16z(u"AB");
    EXPECT_TRUE(w.ok());
    // The 16-bit count, 6, covers two code units plus the terminator.
    EXPECT_EQ(out, (std::array<std::uint8_t, 8>{6, 0, 'A', 0, 'B', 0, 0, 0}));
    ByteReader r(out);
    const auto field = r.counted_bytes();
    EXPECT_EQ(field.size(), 6u);
    EXPECT_EQ(ByteReader(field).utf16le(2), u"AB");

    std::array<std::uint8_t, 8> small{};
    // The field needs 8 bytes, so with only 7 it is refused and nothing is written.
    ByteWriter tight(std::span<std::uint8_t>(small).first(7));
    tight.counted_utf16z(u"AB");
    EXPECT_TRUE(tight.failed());
    EXPECT_EQ(small, (std::array<std::uint8_t, 8>{}));
    const std::array<std::uint8_t, 4> cut{8, 0, 'A', 0};
    ByteReader rc(cut);
    // The count says 8 but only 2 bytes follow, so no field is returned and the reader fails.
    EXPECT_TRUE(rc.counted_bytes().empty());
    EXPECT_TRUE(rc.failed());
}

}  // namespace
}  // namespace dvx::util
