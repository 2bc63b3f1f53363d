// The formatter renders the product's printf formats as the 32-bit Windows build would, and
// never writes past its buffer.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdint>
#include <string>

#include "diag/format.h"

using dvx::diag::format_string;
using dvx::diag::format_to;

namespace {

// f renders through format_string with a 4096 limit, far above any case below, so these cases test
// conversion alone; cutting is tested on its own further down.
template <class... A>
std::string f(const char* format, const A&... a) {
    return format_string(4096, format, a...);
}

// got is filled first in each initializer, but EXPECT_EQ is given want first, so a failure reports
// the expected text as expected.
struct Case {
    std::string got;
    std::string want;
};

// Sizes follow 32-bit Windows: %lu of 0x100000005 keeps only the low 32 bits, giving 5; %hd of
// 70000 keeps 70000 mod 65536 = 4464; %hhu of 300 keeps 300 mod 256 = 44; %u of -1 shows the
// 32-bit pattern as 4294967295.
TEST(Format, IntegersRenderWithWindowsWidths) {
    // A minus flag beats the zero flag, a negative star width such as -3 left-justifies in 3
    // columns, precision 0 with value 0 prints nothing, and %05d of -42 puts the sign before the
    // zeros.
    const Case cases[] = {
        {f("%d|%i", -5, 42), "-5|42"},
        {f("%u", -1), "4294967295"},
        {f("%lu", std::uint64_t{0x100000005}), "5"},  // long is 32 bits on Windows
        {f("%ld", std::uint32_t{0xFFFFFFFF}), "-1"},
        {f("%lx", std::uint64_t{0x12345678ABCDEF01}), "abcdef01"},
        {f("%llu", UINT64_MAX), "18446744073709551615"},
        {f("%I64u", UINT64_MAX), "18446744073709551615"},
        {f("%I64d", INT64_MIN), "-9223372036854775808"},
        {f("%lld", std::int64_t{-3}), "-3"},
        {f("%hd", 70000), "4464"},
        {f("%hhu", 300), "44"},
        {f("%zu", std::size_t{7}), "7"},
        {f("%x %X", 255, 0xABCDEFu), "ff ABCDEF"},
        {f("%08X", 0x1C), "0000001C"},
        {f("%02X", std::uint8_t{5}), "05"},
        {f("0x%04X", std::uint16_t{0x49F9}), "0x49F9"},
        {f("%#x %#X %#x", 255, 255, 0), "0xff 0XFF 0"},
        {f("%o %#o", 8, 8), "10 010"},
        {f("[%5d][%-5d][%05d]", 42, 42, -42), "[   42][42   ][-0042]"},
        {f("[%+d][% d][%+d]", 5, 5, -5), "[+5][ 5][-5]"},
        {f("[%.3d][%.0d][%5.3d]", 7, 0, -7), "[007][][ -007]"},
        {f("[%-05d]", 3), "[3    ]"},
        {f("[%*d][%-*d][%*d]", 4, 7, 3, 7, -3, 7), "[   7][7  ][7  ]"},
        {f("%d", true), "1"},
    };
    // EXPECT_EQ does not stop the test, so every case is reported even after one fails.
    for (const auto& c : cases) EXPECT_EQ(c.want, c.got);
}

TEST(Format, TextCharactersAndPointers) {
    const char raw[3] = {'a', 'b', 'c'};  // not terminated: the precision must bound the read
    const char* null_text = nullptr;
    // A null pointer of either width prints (null); UTF-16 text is narrowed per character, so
    // U+00E9 comes out as the byte 0xE9 while U+4E2D becomes '?'; %c of 0x141 keeps its low byte,
    // 'A'; %5% ignores the width and prints one percent sign.
    const Case cases[] = {
        {f("%s and %s", "txt", std::string("str")), "txt and str"},
        {f("[%6s][%-6s]", "ab", "ab"), "[    ab][ab    ]"},
        {f("%.*s", 3, "abcdef"), "abc"},
        {f("%.3s", raw), "abc"},
        {f("%s", std::string_view("abcdef", 3)), "abc"},
        {f("%s|%S", null_text, static_cast<const char16_t*>(nullptr)), "(null)|(null)"},
        {f("%s", nullptr), "(null)"},
        {f("%S", u"Wide\u00e9\u4e2d"), "Wide\xE9?"},
        {f("%S", std::u16string(u"user")), "user"},
        {f("%ls|%s", u"wide", "narrow"), "wide|narrow"},
        {f("%S", "narrow"), "narrow"},
        {f("%-3S|", u"a"), "a  |"},
        {f("%c%c", 'O', 'K'), "OK"},
        {f("%c", 0x141), "A"},
        {f("%lc|%C", char16_t{0x141}, char16_t{0xE9}), "?|\xE9"},
        {f("%3c|", 'x'), "  x|"},
        {f("100%% %5%"), "100% %"},
        {f("%.2f|%5.1f", 3.14159, 2.5), "3.14|  2.5"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.want, c.got);
    const std::string p = f("%p", reinterpret_cast<const void*>(std::uintptr_t{0x1234}));
    // The pointer is padded to two hex digits per pointer byte: on a 64-bit host 16 digits, so 12
    // zeros before 1234.
    EXPECT_EQ(std::string(sizeof(void*) * 2 - 4, '0') + "1234", p);
}

// The argument that does not fit is still used up, so the conversions after it stay paired with
// their own arguments.
TEST(Format, WrongOrMissingArgumentsRenderAQuestionMark) {
    const Case cases[] = {
        {f("a%db"), "a(?)b"},
        {f("%d", "text"), "(?)"},
        {f("%s", 5), "(?)"},
        {f("%c", "x"), "(?)"},
        {f("%f", 1), "(?)"},
        {f("%*d", "w", 5), "(?)"},
        {f("%d %s", 1), "1 (?)"},
        {f("%s %d", "x", "y", 3), "x (?)"},  // the wrong one is used up, not skipped
        {f("%n", 1), "(?)"},                  // never writes through an argument
    };
    for (const auto& c : cases) EXPECT_EQ(c.want, c.got);
}

// An unknown conversion letter, or a format that ends inside a conversion, is copied out as
// written, flags and length letters included; a null format gives empty text.
TEST(Format, UnknownConversionsAndCutFormatsShowAsWritten) {
    EXPECT_EQ("%y|", f("%y|"));
    EXPECT_EQ("%-5ly", f("%-5ly"));
    EXPECT_EQ("abc%", f("abc%"));
    EXPECT_EQ("abc%-0", f("abc%-0"));
    EXPECT_EQ("", f(nullptr));
}

// format_to returns the characters written without the terminator and touches at most size bytes:
// size 2048 stores 2047 characters and a NUL, and the Z bytes past it stay as they were.
TEST(Format, StopsAtTheBufferAndAlwaysTerminates) {
    const std::string long_text(5000, 'x');
    std::array<char, 2048 + 16> buf;
    buf.fill('Z');
    EXPECT_EQ(2047u, format_to(buf.data(), 2048, "%s", long_text));
    EXPECT_EQ('\0', buf[2047]);
    EXPECT_EQ(std::string(2047, 'x'), std::string(buf.data()));
    for (std::size_t i = 2048; i < buf.size(); ++i) EXPECT_EQ('Z', buf[i]);

    buf.fill('Z');
    EXPECT_EQ(15u, format_to(buf.data(), 16, "%99999999d", 1));  // huge widths are clamped, cut
    EXPECT_EQ(std::string(15, ' '), std::string(buf.data()));
    EXPECT_EQ('Z', buf[16]);

    buf.fill('Z');
    // With size 1 only the terminator fits, so 0 is returned; with size 0 nothing is written at
    // all, and the buffer may then be null.
    EXPECT_EQ(0u, format_to(buf.data(), 1, "abc"));
    EXPECT_EQ('\0', buf[0]);
    EXPECT_EQ('Z', buf[1]);
    EXPECT_EQ(0u, format_to(nullptr, 0, "abc"));
    buf.fill('Z');
    EXPECT_EQ(0u, format_to(buf.data(), 0, "abc"));
    EXPECT_EQ('Z', buf[0]);

    buf.fill('Z');
    // Wide text is cut the same way: 100 UTF-16 characters into 6 bytes give five characters and
    // the terminator.
    EXPECT_EQ(5u, format_to(buf.data(), 6, "%S", std::u16string(100, u'w')));
    EXPECT_EQ("wwwww", std::string(buf.data()));
}

// Unlike format_to's size, format_string's limit counts characters without a terminator: 10 yields
// exactly 10, and a limit of 5000 returns 5000 characters whole.
TEST(Format, StringFormLimitsItsLength) {
    const std::string long_text(5000, 'y');
    EXPECT_EQ(10u, format_string(10, "%s", long_text).size());
    EXPECT_EQ(long_text + "!", format_string(10000, "%s!", long_text));
    EXPECT_EQ(long_text, format_string(5000, "%s", long_text));
}

}  // namespace
