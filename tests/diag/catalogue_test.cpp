// Language selection, lookup and the wide forms of the message catalogue.
#include <gtest/gtest.h>

#include <string>

#include "diag/catalogue.h"
#include "diag/catalogue_tables.h"
#include "platform/host/machine.h"

namespace dvx::diag {
namespace {

// Value handed to the catalogue by oem_variant(); tests set it through use() before the tables are
// built.
std::uint8_t g_oem_variant = 0;
// Counts calls to oem_variant(), so a test can check how often the catalogue asks for the variant.
int g_oem_reads = 0;
std::uint8_t oem_variant() {
    ++g_oem_reads;
    return g_oem_variant;
}

// "キャンセル" in code page 932.
constexpr const char* cancel_932 = "\x83\x4C\x83\x83\x83\x93\x83\x5A\x83\x8B";

class CatalogueTest : public ::testing::Test {
protected:
    // Installs the host machine before anything reads the language, routes the variant source to
    // oem_variant and resets the catalogue, so no table built by an earlier test with another
    // language or variant is reused.
    void SetUp() override {
        host::install_machine();
        g_oem_variant = 0;
        g_oem_reads = 0;
        set_oem_variant_source(&oem_variant);
        catalogue_reset();
    }
    // Undoes SetUp in reverse order: the variant source is detached and the tables dropped before
    // the machine is removed.
    void TearDown() override {
        set_oem_variant_source(nullptr);
        catalogue_reset();
        host::uninstall_machine();
    }
    // Only sets the inputs; tables that are already built keep the variant they read, so tests
    // that change the variant also call catalogue_reset.
    static void use(std::uint16_t language, std::uint8_t oem = 0) {
        host::machine().set_language(language);
        g_oem_variant = oem;
    }
};

TEST_F(CatalogueTest, GermanTranslatesInCodePage1252) {
    use(0x0407);
    EXPECT_STREQ(translate_text("Cancel"), "Abbrechen");
    // Stored translations are 8-bit text in the language's code page; the wide form on the next
    // line shows 0xF6 read as ö under 1252.
    EXPECT_STREQ(translate_text("Delete"), "L\xF6schen");
    EXPECT_EQ(std::u16string(translate_text_to_wide("Delete")), u"Löschen");
    EXPECT_EQ(std::u16string(translate_text_to_wide("Dorvanix\xAE password:")), u"Dorvanix®-Kennwort:");
}

TEST_F(CatalogueTest, FrenchReturnsTheArgumentItself) {
    use(0x040C);
    const char* key = "Cancel";
    // EXPECT_EQ compares pointers here: a key without a translation comes back as the caller's own
    // pointer, not a copy.
    EXPECT_EQ(translate_text(key), key);
    // English text is shown through code page 1252: the registered sign stays U+00AE and the
    // typographic apostrophe 0x92 becomes U+2019, not a control character.
    EXPECT_EQ(std::u16string(translate_text_to_wide("Dorvanix\xAE Security Suite")), u"Dorvanix® Security Suite");
    EXPECT_EQ(std::u16string(translate_text_to_wide("You\x92ve entered")), u"You\u2019ve entered");
}

TEST_F(CatalogueTest, JapaneseWithoutOemVariantShowsEnglishButConvertsBy932) {
    use(0x0411, 0);
    const char* key = "Cancel";
    EXPECT_EQ(translate_text(key), key);
    // English fallback text is widened through 1252 even though the system code page is 932, so
    // 0xAE and 0x92 keep their Western meaning.
    EXPECT_EQ(std::u16string(translate_text_to_wide("Dorvanix\xAE Security Suite")), u"Dorvanix® Security Suite");
    EXPECT_EQ(std::u16string(translate_text_to_wide("You\x92ve entered")), u"You\u2019ve entered");
    EXPECT_EQ(system_code_page(), 932u);
    // The static conversions do follow the system code page, here 932, and each undoes the other
    // for this text.
    EXPECT_EQ(std::u16string(to_wide_static(cancel_932)), u"キャンセル");
    EXPECT_STREQ(to_ansi_static(u"キャンセル"), cancel_932);
}

TEST_F(CatalogueTest, JapaneseOemVariantTranslatesAndRoundTripsThrough932) {
    use(0x0411, 1);
    // With variant 1 the Japanese table is filled, and its entries are stored as 932 bytes.
    EXPECT_STREQ(translate_text("Cancel"), cancel_932);
    const std::u16string wide = translate_text_to_wide("Remember this credential");
    EXPECT_EQ(wide, u"資格情報を記憶する");
    // Round trip: the wide translation converted back by 932 must equal the stored bytes, and
    // widening those bytes must give the same wide text again.
    const std::string bytes = to_ansi_static(wide.c_str());
    EXPECT_EQ(bytes, translate_text("Remember this credential"));
    EXPECT_EQ(std::u16string(to_wide_static(bytes.c_str())), wide);
}

TEST_F(CatalogueTest, OtherSlotsShowEnglish) {
    const char* keys[] = {"Cancel", "Single Sign On", "Dorvanix\xAE Security Suite", "Delete"};
    // Italian, Chinese, Dutch (slots that stay empty) and two languages without a slot; the OEM
    // variant only concerns Japanese.
    for (std::uint16_t language : std::initializer_list<std::uint16_t>{0x0410, 0x0804, 0x0413, 0x0409, 0x0C0A}) {
        // Variant 1 shows that it has no effect outside Japanese; catalogue_reset makes each pass
        // rebuild the tables and read the variant again.
        use(language, 1);
        catalogue_reset();
        // Pointer comparison: each key must come back as the same pointer for every one of these
        // languages.
        for (const char* key : keys) EXPECT_EQ(translate_text(key), key) << std::hex << language << " " << key;
    }
}

TEST_F(CatalogueTest, EmptyTranslationShowsEnglish) {
    const char* key = "Fingerprint mismatch.";
    // Hungarian has this key with an empty translation, and an empty entry counts as no
    // translation.
    use(0x040E);
    EXPECT_EQ(translate_text(key), key);
    use(0x0411, 1);
    catalogue_reset();
    // Japanese with variant 1 also falls back to English here, while German at 103 has a text, so
    // the fallback depends on the entry and not only on the language.
    EXPECT_EQ(translate_text(key), key);
    EXPECT_EQ(std::u16string(translate_text_to_wide(key)), u"Fingerprint mismatch.");
    use(0x0407);
    // The literal is split because \xFC followed by "b" would otherwise be read as the single hex
    // escape \xFCb.
    EXPECT_STREQ(translate_text(key), "Der Fingerabdruck stimmt nicht \xFC" "berein.");
}

TEST_F(CatalogueTest, OnlyExactKeysTranslate) {
    use(0x0407);
    EXPECT_STREQ(translate_text("Logon as:"), "Anmelden als:");
    // Lookup is an exact, case-sensitive byte match: a trailing blank, another case, a missing
    // colon, a doubled blank or a trailing newline each miss.
    for (const char* near : {"Logon as: ", "logon as:", "Logon as", "Logon  as:", "Logon as:\n"})
        EXPECT_EQ(translate_text(near), near) << near;
    // A German key worded differently from the callers' text is not found either.
    const char* other = "Windows password:";
    EXPECT_EQ(translate_text(other), other);
}

TEST_F(CatalogueTest, WideResultsShareOneBuffer) {
    use(0x0407);
    // Both calls return the same static wide buffer, so the second call overwrites the first
    // result; a caller must copy a result before translating again.
    const char16_t* first = translate_text_to_wide("OK");
    const char16_t* second = translate_text_to_wide("Cancel");
    EXPECT_EQ(first, second);
    EXPECT_EQ(std::u16string(first), u"Abbrechen");
    // translate_wide_text writes into a buffer of its own, separate from the one
    // translate_text_to_wide uses.
    EXPECT_NE(static_cast<const void*>(translate_wide_text(u"OK")), static_cast<const void*>(first));
}

TEST_F(CatalogueTest, HungarianWideFormReadsCodePage1250) {
    use(0x040E);
    // The wide form on the next line shows 0xFB read as ű, so Hungarian text is widened by 1250,
    // not by the 1252 used for English text.
    EXPECT_STREQ(translate_text("The new password is too simple."), "Az \xFAj jelsz\xF3 t\xFAl egyszer\xFB.");
    EXPECT_EQ(std::u16string(translate_text_to_wide("The new password is too simple.")), u"Az új jelszó túl egyszerű.");
    EXPECT_EQ(std::u16string(translate_text_to_wide("The USB driver handle is invalid.")),
              u"Az USB-illesztőprogram leírója érvénytelen.");
    EXPECT_EQ(std::u16string(translate_wide_text(u"The USB driver handle is invalid.")),
              u"Az USB-illesztőprogram leírója érvénytelen.");
    // A key Hungarian lacks keeps its registered sign.
    EXPECT_EQ(std::u16string(translate_text_to_wide("Enter your Dorvanix\xAEpassword")), u"Enter your Dorvanix®password");
}

// The password field's label is looked up with a blank before "password"; German answers it.
TEST_F(CatalogueTest, GermanTranslatesThePasswordFieldLabel) {
    use(0x0407);
    EXPECT_EQ(std::u16string(translate_text_to_wide("Enter your Dorvanix\xAE password")),
              u"Geben Sie Ihr Dorvanix®-Kennwort ein");
}

TEST_F(CatalogueTest, TranslateWideText) {
    use(0x0407);
    EXPECT_EQ(std::u16string(translate_wide_text(u"Cancel")), u"Abbrechen");
    // The wide key is matched by its text, so "Dorvanix®" finds the 8-bit key that holds 0xAE.
    EXPECT_EQ(std::u16string(translate_wide_text(u"Dorvanix® password:")), u"Dorvanix®-Kennwort:");
    // Texts without translation come back as given, also those no 8-bit key could hold.
    EXPECT_EQ(std::u16string(translate_wide_text(u"Größe")), u"Größe");
    // ő and the en dash have no 1252 byte, yet the text comes back unchanged rather than with
    // substitutes.
    EXPECT_EQ(std::u16string(translate_wide_text(u"Kovács Ödön – ő")), u"Kovács Ödön – ő");
    const std::u16string long_text(3000, u'x');
    // Wide results are cut to 2047 units plus the terminator.
    EXPECT_EQ(std::u16string(translate_wide_text(long_text.c_str())), long_text.substr(0, 2047));
    // A null argument gives an empty string, not a null pointer.
    EXPECT_EQ(std::u16string(translate_wide_text(nullptr)), u"");
}

TEST_F(CatalogueTest, LongTranslationIsCutToTheBuffer) {
    use(0x040C);
    const std::string long_text(1500, 'y');
    // translate_text_to_wide keeps 1023 units plus the terminator, a smaller limit than
    // translate_wide_text's.
    EXPECT_EQ(std::u16string(translate_text_to_wide(long_text.c_str())), std::u16string(1023, u'y'));
    EXPECT_EQ(std::u16string(translate_text_to_wide(nullptr)), u"");
}

TEST_F(CatalogueTest, OemVariantIsReadOnceWhenTheTablesAreBuilt) {
    use(0x0411, 0);
    EXPECT_STREQ(translate_text("Cancel"), "Cancel");
    translate_text("OK");
    translate_text_to_wide("OK");
    // One read for three lookups: the variant is read when the tables are built, not at each
    // lookup.
    EXPECT_EQ(g_oem_reads, 1);
    g_oem_variant = 1;  // too late for these tables
    EXPECT_STREQ(translate_text("Cancel"), "Cancel");
    catalogue_reset();
    // After the reset the tables are rebuilt with the new variant, which accounts for the second
    // read.
    EXPECT_STREQ(translate_text("Cancel"), cancel_932);
    EXPECT_EQ(g_oem_reads, 2);
}

TEST_F(CatalogueTest, WithoutOemSourceTheVariantIsZero) {
    // Detaching the source after SetUp makes the variant count as 0 even though g_oem_variant is
    // 1, and oem_variant is never called.
    set_oem_variant_source(nullptr);
    use(0x0411, 1);
    EXPECT_STREQ(translate_text("Cancel"), "Cancel");
    EXPECT_EQ(g_oem_reads, 0);
}

TEST_F(CatalogueTest, LanguageIsReadAtEveryLookup) {
    use(0x0407);
    EXPECT_STREQ(translate_text("Cancel"), "Abbrechen");
    // There is no reset between languages: unlike the OEM variant, the language is read again at
    // each call.
    use(0x040E);
    EXPECT_STREQ(translate_text("Cancel"), "M\xE9gse");
    use(0x0409);
    EXPECT_STREQ(translate_text("Cancel"), "Cancel");
}

TEST_F(CatalogueTest, FirstInsertionWinsAndUnconvertibleTextIsNoTranslation) {
    // Duplicate keys: the first entry is kept even when its text is empty, so "Empty" stays "" and
    // hides "later".
    const CatalogueEntry entries[] = {
        {"Key", u8"first"}, {"Key", u8"second"}, {"Empty", u8""}, {"Empty", u8"later"}, {"Hungarian", u8"ő"},
    };
    LanguageTable table;
    // Texts are converted to code page 932 as the table is filled.
    fill_language_table(entries, 932, &table);
    // Three keys remain, Key, Empty and Hungarian; duplicates add no entry.
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table.at("Key"), "first");
    EXPECT_EQ(table.at("Empty"), "");
    // A text that cannot be converted is stored empty, which lookups treat as no translation.
    EXPECT_EQ(table.at("Hungarian"), "");  // 932 has no ő
}

}  // namespace
}  // namespace dvx::diag
