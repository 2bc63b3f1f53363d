// Conversions between 8-bit text and UTF-16 by the code page of the system language.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "diag/text_convert.h"
#include "platform/host/machine.h"

namespace dvx::diag {
namespace {

// "キャンセル" in code page 932.
constexpr const char* cancel_932 = "\x83\x4C\x83\x83\x83\x93\x83\x5A\x83\x8B";

class TextConvertTest : public ::testing::Test {
protected:
    void SetUp() override { host::install_machine(); }
    void TearDown() override { host::uninstall_machine(); }
    // Sets the machine's language; system_code_page reads it again on each call.
    static void use(std::uint16_t language) { host::machine().set_language(language); }
};

TEST_F(TextConvertTest, SystemCodePageFollowsTheLanguage) {
    // 932 comes back for Japanese, both for 0x0411 and for the bare primary id 0x0011, and 0 for
    // the rest, although the conversions below still read German by 1252 and Hungarian by 1250.
    const std::pair<std::uint16_t, std::uint32_t> cases[] = {
        {0x0411, 932}, {0x0407, 0}, {0x040E, 0}, {0x0409, 0}, {0x0804, 0}, {0x0011, 932},
    };
    for (auto [language, code_page] : cases) {
        use(language);
        EXPECT_EQ(system_code_page(), code_page) << std::hex << language;
    }
}

TEST_F(TextConvertTest, WideCountsUnitsWithTerminator) {
    use(0x0407);
    char16_t buffer[16];
    // The size is given in bytes, and the return counts UTF-16 units including the terminator: 7
    // letters plus 1 gives 8.
    EXPECT_EQ(to_wide_by_system_cp("L\xF6schen", buffer, sizeof buffer), 8u);
    EXPECT_EQ(std::u16string(buffer), u"Löschen");
    use(0x040E);
    EXPECT_EQ(to_wide_by_system_cp("egyszer\xFB", buffer, sizeof buffer), 9u);
    EXPECT_EQ(std::u16string(buffer), u"egyszerű");
    use(0x0411);
    // Ten 932 bytes make five characters, so 5 plus the terminator gives 6.
    EXPECT_EQ(to_wide_by_system_cp(cancel_932, buffer, sizeof buffer), 6u);
    EXPECT_EQ(std::u16string(buffer), u"キャンセル");
}

TEST_F(TextConvertTest, AnsiCountsBytesWithTerminator) {
    use(0x0411);
    char buffer[16];
    // Five characters at two bytes each plus the terminator give 11.
    EXPECT_EQ(to_ansi_by_system_cp(u"キャンセル", buffer, sizeof buffer), 11u);
    EXPECT_STREQ(buffer, cancel_932);
    use(0x040E);
    // In 1250, ő is a single byte, so with the terminator the count is 2.
    EXPECT_EQ(to_ansi_by_system_cp(u"ő", buffer, sizeof buffer), 2u);
    EXPECT_STREQ(buffer, "\xF5");
}

TEST_F(TextConvertTest, TooLongTextIsCutOnACharacterAndReportedAsZero) {
    use(0x0407);
    char16_t wide[4];
    // 8 bytes are 4 units: three characters and the terminator fit, and the return is 0 because
    // the text was cut.
    EXPECT_EQ(to_wide_by_system_cp("L\xF6schen", wide, sizeof wide), 0u);
    EXPECT_EQ(std::u16string(wide), u"L\u00F6s");
    char16_t odd[4] = {u'#', u'#', u'#', u'#'};
    // 5 bytes round down to two units, one character and the terminator; odd[2] stays untouched,
    // so nothing is written past the units that fit.
    EXPECT_EQ(to_wide_by_system_cp("abc", odd, 5), 0u);  // 5 bytes hold two units
    EXPECT_EQ(std::u16string(odd), u"a");
    EXPECT_EQ(odd[2], u'#');

    use(0x0411);
    char narrow[8];
    std::memset(narrow, '#', sizeof narrow);
    // Six bytes hold two double-byte characters and the terminator; narrow[6] keeps its '#'.
    EXPECT_EQ(to_ansi_by_system_cp(u"キャンセル", narrow, 6), 0u);  // two characters and the terminator
    EXPECT_STREQ(narrow, "\x83\x4C\x83\x83");
    EXPECT_EQ(narrow[6], '#');
    // Four bytes would fit one and a half characters plus the terminator; the half is dropped.
    EXPECT_EQ(to_ansi_by_system_cp(u"キャンセル", narrow, 4), 0u);  // never half a character
    EXPECT_STREQ(narrow, "\x83\x4C");
}

TEST_F(TextConvertTest, SurrogatePairIsNeverSplit) {
    char16_t out[5];
    // 65001 is UTF-8, and the four-byte character needs a surrogate pair: with 4 units only "ab"
    // and the terminator fit, because one more unit would split the pair.
    EXPECT_EQ(code_page_to_wide(65001, "ab\xF0\x9F\x98\x80", out, 4), 0u);
    EXPECT_EQ(std::u16string(out), u"ab");
    // Five units hold a, b, both surrogates and the terminator.
    EXPECT_EQ(code_page_to_wide(65001, "ab\xF0\x9F\x98\x80", out, 5), 5u);
    EXPECT_EQ(std::u16string(out), u"ab\U0001F600");
}

TEST_F(TextConvertTest, EmptyBuffersAndNullTextWriteNothingOrEmpty) {
    use(0x0407);
    char16_t wide[2] = {u'#', u'#'};
    EXPECT_EQ(to_wide_by_system_cp("abc", wide, 0), 0u);
    // One byte is less than one unit, so not even the terminator is written.
    EXPECT_EQ(to_wide_by_system_cp("abc", wide, 1), 0u);  // not even the terminator fits
    EXPECT_EQ(wide[0], u'#');
    EXPECT_EQ(to_wide_by_system_cp(nullptr, wide, sizeof wide), 0u);
    // Null text writes an empty string when the buffer has room, and the call returns 0.
    EXPECT_EQ(wide[0], u'\0');
    EXPECT_EQ(to_wide_by_system_cp("abc", nullptr, 8), 0u);
    char narrow[2] = {'#', '#'};
    EXPECT_EQ(to_ansi_by_system_cp(u"abc", narrow, 0), 0u);
    EXPECT_EQ(narrow[0], '#');
    EXPECT_EQ(to_ansi_by_system_cp(nullptr, narrow, sizeof narrow), 0u);
    EXPECT_EQ(narrow[0], '\0');
}

TEST_F(TextConvertTest, BadInputBecomesReplacementCharacters) {
    use(0x0411);
    char16_t wide[8];
    // The lone lead byte becomes U+FFFD: "A", the replacement character and the terminator give 3.
    EXPECT_EQ(to_wide_by_system_cp("A\x83", wide, sizeof wide), 3u);  // a lead byte without its trail
    EXPECT_EQ(std::u16string(wide), u"A\uFFFD");
    char narrow[8];
    // Characters the code page lacks become '?', both in 932 and in the German code page.
    EXPECT_EQ(to_ansi_by_system_cp(u"aőb", narrow, sizeof narrow), 4u);  // 932 has no ő
    EXPECT_STREQ(narrow, "a?b");
    use(0x0407);
    EXPECT_EQ(to_ansi_by_system_cp(u"aőb", narrow, sizeof narrow), 4u);
    EXPECT_STREQ(narrow, "a?b");
}

TEST_F(TextConvertTest, UnknownCodePageConvertsNothing) {
    char16_t wide[4] = {u'#'};
    // With an unknown code page nothing is converted and the call returns 0, but the buffer still
    // gets an empty string.
    EXPECT_EQ(code_page_to_wide(12345, "abc", wide, 4), 0u);
    EXPECT_EQ(wide[0], u'\0');
    char narrow[4] = {'#'};
    EXPECT_EQ(wide_to_code_page(12345, u"abc", narrow, 4), 0u);
    EXPECT_EQ(narrow[0], '\0');
}

TEST_F(TextConvertTest, ArrayFormsTakeTheArraySize) {
    use(0x0407);
    char16_t wide[4];
    // These overloads take their size from the array, here 4 units, and cut the text like the
    // sized forms.
    to_wide_by_system_cp("L\xF6schen", wide);
    EXPECT_EQ(std::u16string(wide), u"L\u00F6s");
    char narrow[4];
    to_ansi_by_system_cp(u"Löschen", narrow);
    EXPECT_STREQ(narrow, "L\xF6s");
}

TEST_F(TextConvertTest, TwoStaticBuffersOfEachKind) {
    use(0x0407);
    // to_wide_static and to_wide_static_2 each own one buffer, and a call overwrites only its own.
    const char16_t* first = to_wide_static("eins");
    const char16_t* second = to_wide_static_2("zwei");
    EXPECT_NE(first, second);
    EXPECT_EQ(std::u16string(first), u"eins");
    EXPECT_EQ(std::u16string(second), u"zwei");
    // The same pointer comes back with new content, while the second buffer keeps its text.
    EXPECT_EQ(to_wide_static("drei"), first);
    EXPECT_EQ(std::u16string(second), u"zwei");

    const char* a = to_ansi_static(u"Grüße");
    const char* b = to_ansi_static_2(u"Tschüs");
    EXPECT_NE(a, b);
    // The literal is split so that \xDF and "e" stay separate, since e is a hex digit.
    EXPECT_STREQ(a, "Gr\xFC\xDF" "e");
    EXPECT_STREQ(b, "Tsch\xFCs");
    EXPECT_EQ(to_ansi_static(u"x"), a);
    EXPECT_STREQ(b, "Tsch\xFCs");
}

TEST_F(TextConvertTest, StaticBuffersHold1023Characters) {
    use(0x0409);
    const std::string long_text(1500, 'z');
    // Each static buffer holds 1023 characters plus the terminator; longer text is cut.
    EXPECT_EQ(std::u16string(to_wide_static(long_text.c_str())), std::u16string(1023, u'z'));
    const std::u16string long_wide(1500, u'z');
    EXPECT_EQ(std::string(to_ansi_static(long_wide.c_str())), std::string(1023, 'z'));
}

}  // namespace
}  // namespace dvx::diag
