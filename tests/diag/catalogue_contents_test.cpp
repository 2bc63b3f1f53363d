// The contents of the language tables: which keys each language translates, and that every
// translation keeps what the callers fill in after translation.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "diag/catalogue.h"
#include "diag/catalogue_tables.h"
#include "platform/host/machine.h"
#include "platform/text.h"

namespace dvx::diag {
namespace {

// Bit flags, one per language, so a key translated by several languages ORs them together, e.g. de
// | hu | ja = 7.
enum : unsigned { de = 1, hu = 2, ja = 4 };

// One expected catalogue key and the languages that must translate it. The list is checked against
// each language's table in both directions.
struct ListedKey {
    const char* text;  // code page 1252, as the callers pass it
    // Bitmask of de, hu and ja; zero means no language translates the key.
    unsigned translated_by;
};

// Every key of the catalogue, with the languages that translate it.
constexpr ListedKey listed_keys[] = {
    {"Single Sign On", de | hu | ja},  // 1
    {"Unable to open the driver handle.\nPlease make sure that the Dorvanix\xAE driver has been properly installed.", de | hu | ja},  // 2
    {"Remember this credential", de | hu | ja},  // 3
    {"How do I log on to another domain?", de | hu | ja},  // 4
    {"To log on to antoher domain, type domain name\\domain user name.", de | hu | ja},  // 5
    {"Manual logon", de | hu | ja},  // 6
    {"Enter your Dorvanix\xAEpassword", 0},  // 7: German keys it as the field label is looked up (104)
    {"Enter your Windows password", de | hu | ja},  // 8
    {"Options...", de | hu | ja},  // 9
    {"The new password doesn't match. Please enter the new password again.", de | hu | ja},  // 10
    {"Dorvanix\xAE password must not be empty.", de | hu | ja},  // 11
    {"Dorvanix\xAE password:", de | hu | ja},  // 12
    {"The password that you have entered is incorrect.", de | hu | ja},  // 13
    {"OK", de | hu | ja},  // 14
    {"Cancel", de | hu | ja},  // 15
    {"Password is too short. Minimum password length is %lu", de | hu | ja},  // 16
    {"Password is too long. Maximum password length is %lu", de | hu | ja},  // 17
    {"Your Windows password does not meet Dorvanix\xAE password requirements.\nWould you like to change your Windows password now?", de | hu | ja},  // 18
    {"The new password that you have choosen has been recently used.", de | hu | ja},  // 19
    {"Dorvanix\xAE password has been successfully changed.", de | hu | ja},  // 20
    {"Old Dorvanix\xAE password:", de | hu | ja},  // 21
    {"New Dorvanix\xAE password:", de | hu | ja},  // 22
    {"Confirm new Dorvanix\xAE password:", de | hu | ja},  // 23
    {"Old Windows password:", de},  // 24
    {"New Windows password:", de | hu | ja},  // 25
    {"Confirm new Windows password:", de | hu | ja},  // 26
    {"Windows password has been changed.", de},  // 27
    {"Change password failed. Please check whether you have entered the correct old password.", de | hu | ja},  // 28
    {"Change password failed.", de | hu | ja},  // 29
    {"Change Windows Password", de | hu | ja},  // 30
    {"Old Windows password", de},  // 31
    {"New Windows password", de | hu | ja},  // 32
    {"Confirm new Windows password", de | hu | ja},  // 33
    {"For password synchronization with Windows password, you need to provide your existing Dorvanix\xAE password.", de | hu | ja},  // 34
    {"Your current Windows password is too long for Dorvanix\xAE password. Only the first 16 characters will be used for Dorvanix\xAE password.", de | hu | ja},  // 35
    {"Your current Windows password is too long for Dorvanix\xAE password. Only the first 32 characters will be used for Dorvanix\xAE password.", de | hu | ja},  // 36
    {"Your Dorvanix\xAE password has been changed to your Windows password.", de | hu | ja},  // 37
    {"The password does not meet Dorvanix\xAE password complexity requirements.", de | hu | ja},  // 38
    {"Please provide your Windows user name and password", de | hu | ja},  // 39
    {"The password for this account has expired. To change the password, click Other Credentials, Switch User, and then log on.", de | hu | ja},  // 40
    {"Logon as:", de | hu | ja},  // 41
    {"Existing Single SignOn Account(s):", de | hu | ja},  // 42
    {"Delete", de | hu | ja},  // 43
    {"Save", de | hu | ja},  // 44
    {"Manage Single SignOn...", de | hu | ja},  // 45
    {"Change Dorvanix\xAE Password", de | hu | ja},  // 46
    {"User Name", de | hu | ja},  // 47
    {"Password", de | hu | ja},  // 48
    {"The user name or password is incorrect.", de | hu | ja},  // 49
    {"The account is disabled.", de | hu | ja},  // 50
    {"Your Dorvanix\xAE password remains intact.", de | hu | ja},  // 51
    {"Your Windows password has been successfully changed, but your Dorvanix\xAE password remains intact. Your Dorvanix\xAE password is different from your Windows password now.", de | hu | ja},  // 52
    {"Please contact your administrator and ask for remote password change", de},  // 53
    {"Serial number:", de | hu | ja},  // 54
    {"Challenge:", de | hu | ja},  // 55
    {"Response:", de | hu | ja},  // 56
    {"Incorrect response string.", de | hu | ja},  // 57
    {"Passwords are not identical.", de | hu | ja},  // 58
    {"Reset Dorvanix\xAE password failed.", de | hu | ja},  // 59
    {"An undefined function was received.", de | hu | ja},  // 60
    {"The requested reader was not found.", de | hu | ja},  // 61
    {"The USB driver cannot provide the required resources (handles, etc.).", de | hu | ja},  // 62
    {"The USB driver handle is invalid.", de | hu | ja},  // 63
    {"The reader is locked.", de | hu | ja},  // 64
    {"The reader is unavailable.", de | hu | ja},  // 65
    {"A function did not complete within the specified time.", de | hu | ja},  // 66
    {"No smart card or token found. Your smart card or token was required for this operation.", de | hu | ja},  // 67
    {"A card reader was found without power. Card powered up was expected for the specified operation.", de | hu | ja},  // 68
    {"A function with an invalid parameter was received.", de | hu | ja},  // 69
    {"A reader detected malfunction of the inserted e-tessera.", de | hu | ja},  // 70
    {"A reader or driver detected reader error.", de | hu | ja},  // 71
    {"A software error detected in the driver.", de | hu | ja},  // 72
    {"An undefined error code returned from the smart card reader or token", hu | ja},  // 73
    {"Unexpected error (status: 0x%08X).", de | hu | ja},  // 74
    {"Please enter a new Dorvanix\xAE password.", de | hu | ja},  // 75
    {"The new password must be different from the old password.", de | hu | ja},  // 76
    {"Your password must be at least 7 characters; cannot repeat any of your previous 24 passwords; must contain capitals, numerals or punctuation; and cannot contain your account or full name. Please type different password. Type a password which meets these requirements in both text boxes.", de | hu | ja},  // 77
    {"The new password is too short.", de | hu | ja},  // 78
    {"You have no permission to change the password. Please contact your administrator.", de | hu | ja},  // 79
    {"Your password will be expire in %I64u days. Do you want to change it now?", de | hu | ja},  // 80
    {"The new Dorvanix\xAE password contains invalid character(s). Only the following characters are accepted:\n'A' to 'Z', 'a' to 'z', '0' to '9', white space, and any of the following special characters: !\"%&/()=?*+'<>;,:._-", de | hu | ja},  // 81
    {"The new Dorvanix\xAE password contains invalid character(s). Only the following characters are accepted:\n'A' to 'Z', 'a' to 'z', '0' to '9', and any of the following special characters: !%&*()-_+;:,<.>/?$\\#@{}[]", de | hu | ja},  // 82
    {"Password is too long.", de | hu | ja},  // 83
    {"Your Dorvanix\xAE password has expired.", de | hu | ja},  // 84
    {"Password must not contain user id.", de | hu | ja},  // 85
    {"The new password is too simple.", de | hu | ja},  // 86
    {"There are too many same characters appear in the password.", de | hu | ja},  // 87
    {"The new password is too similar to the old password.", de | hu | ja},  // 88
    {"e-tessera is not inserted.\nPlease insert your smart card or token now.", de | hu | ja},  // 89
    {"Verifying the e-tessera. Please wait...", de | hu | ja},  // 90
    {"The maximum number of attempts with wrong password has been reached.\nThe e-tessera is locked now.\n\nTo unlock, please contact your Administrator.", de},  // 91
    {"You\x92ve entered incorrect password for more than the number of times allowed.\nThe e-tessera is locked now.\n\nTo unlock, please reset your e-tessera password at the Overseer, or do remote reset password.", de | hu | ja},  // 92
    {"Reset at the admin station", de | hu | ja},  // 93
    {"Remote reset password", de | hu | ja},  // 94
    {"Please click on the arrow to unlock", de},  // 95
    {"Fingerprint mismatch.", de},  // 96
    {"Reading data from smart card or token failed. Do you want to retry?", de},  // 97
    {"You have inserted an incorrect smart card or token.\r\nPlease insert the smart card or token that you used for logon.", de},  // 98
    {"Would you like Dorvanix\xAE to remember this Windows password?", de},  // 99
    {"Reading data from the smart card or token. Please wait...", de},  // 100
    {"Please wait without removing your smart card or token...", de},  // 101
    {"There is not enough space to remember this account.\nDo you want to replace the least recently used account?", de | hu | ja},  // 102
    {"There is not enough space to remember this account.", de | hu | ja},  // 103
    {"Enter your Dorvanix\xAE password", de | hu | ja},  // 104
    {"Windows password:", hu | ja},  // 105
    {"Your Windows password has been changed.", hu | ja},  // 106
    {"Windows password", hu | ja},  // 107
    {"Please contact your administrator to get the correct response", hu | ja},  // 108
    {"Dorvanix\xAE Security Suite", ja},  // 109
};

// One test parameter: a language to switch the host machine to, and what its table must look like.
struct Language {
    const char* name;
    // The language identifier handed to the installed host machine in SetUp.
    std::uint16_t id;
    unsigned mark;
    // Returns the language's raw entries, which may repeat a key.
    std::span<const CatalogueEntry> (*entries)();
    std::uint32_t code_page;
    // insertions counts every entry, repeats included, while distinct_keys counts each key once.
    std::size_t insertions;
    std::size_t distinct_keys;
};

// Each language has three more insertions than distinct keys (106 − 103, 105 − 102, 106 − 103), so
// its entries repeat keys three times in all.
const Language languages[] = {
    {"German", 0x0407, de, german_entries, german_code_page, 106, 103},
    {"Hungarian", 0x040E, hu, hungarian_entries, hungarian_code_page, 105, 102},
    {"Japanese", 0x0411, ja, japanese_entries, japanese_code_page, 106, 103},
};

void PrintTo(const Language& language, std::ostream* os) { *os << language.name; }

// A fixed OEM variant source installed by SetUp, so every run sees the same value.
std::uint8_t oem_variant_1() { return 1; }

// The printf conversions of a text, in order ("%%" is none).
std::vector<std::u16string> conversions(std::u16string_view text) {
    std::vector<std::u16string> found;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'%') continue;
        // A doubled percent sign prints a literal percent, so both characters are skipped and
        // nothing is recorded.
        if (i + 1 < text.size() && text[i + 1] == u'%') {
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        while (j < text.size() && std::u16string_view(u"-+ #0.123456789").find(text[j]) != std::u16string_view::npos) ++j;
        // Length modifiers are tried longest first, so "%llu" keeps "ll" instead of stopping after
        // one "l" and then finding no conversion letter; "%I64u" works the same way.
        for (std::u16string_view length : {u"I64", u"ll", u"l", u"h"}) {
            if (text.substr(j, length.size()) == length) {
                j += length.size();
                break;
            }
        }
        // Only a known conversion letter records the text from '%' to that letter, e.g. "%lu" or
        // "%08X". Anything else, including a '%' at the very end, is ignored.
        if (j < text.size() && std::u16string_view(u"diouxXcsSp").find(text[j]) != std::u16string_view::npos)
            found.emplace_back(text.substr(i, j + 1 - i));
    }
    return found;
}

std::size_t count_of(std::u16string_view text, char16_t c) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), c));
}

// Each byte becomes the code unit of the same value. That matches code page 1252 only for ASCII,
// but the comparisons below look only at '%' conversions, '\n' and '\r', which are all ASCII.
std::u16string widened(const char* bytes) {
    std::u16string out;
    for (const char* p = bytes; *p; ++p) out.push_back(static_cast<unsigned char>(*p));
    return out;
}

class CatalogueContents : public ::testing::TestWithParam<Language> {
protected:
    // The language and the variant source are set before catalogue_reset, so nothing cached for a
    // previous parameter is used.
    void SetUp() override {
        host::install_machine().set_language(GetParam().id);
        set_oem_variant_source(&oem_variant_1);
        catalogue_reset();
    }
    // Undoes SetUp in reverse order: the variant source is cleared and the catalogue reset before
    // the machine is uninstalled.
    void TearDown() override {
        set_oem_variant_source(nullptr);
        catalogue_reset();
        host::uninstall_machine();
    }
};

TEST_P(CatalogueContents, TranslatesExactlyTheListedKeys) {
    for (const ListedKey& key : listed_keys) {
        const bool expected = (key.translated_by & GetParam().mark) != 0;
        // A result that differs from the key counts as a translation. A key this language does not
        // mark must come back unchanged.
        EXPECT_EQ(translate_text(key.text) != key.text, expected) << key.text;
    }
}

TEST_P(CatalogueContents, TranslationsKeepConversionsAndLineBreaks) {
    for (const ListedKey& key : listed_keys) {
        if ((key.translated_by & GetParam().mark) == 0) continue;
        const std::u16string english = widened(key.text);
        const std::u16string translated = translate_text_to_wide(key.text);
        // Callers format the translated text afterwards, so its conversions must match in number,
        // kind and order. For example, "Password is too short…" must keep "%lu", and the expiry
        // question must keep "%I64u".
        EXPECT_EQ(conversions(translated), conversions(english)) << key.text;
        // '\n' and '\r' are counted separately, so a translation of a key containing "\r\n" must
        // keep both characters.
        EXPECT_EQ(count_of(translated, u'\n'), count_of(english, u'\n')) << key.text;
        EXPECT_EQ(count_of(translated, u'\r'), count_of(english, u'\r')) << key.text;
    }
}

TEST_P(CatalogueContents, InsertionsAndDistinctKeys) {
    std::set<std::string> listed;
    for (const ListedKey& key : listed_keys) listed.insert(key.text);
    std::set<std::string> keys;
    for (const CatalogueEntry& entry : GetParam().entries()) {
        // Keys are compared by content through std::string, so every entry key must match a listed
        // key byte for byte, including its code page 1252 bytes.
        EXPECT_TRUE(listed.count(entry.key)) << "not a listed key: " << entry.key;
        keys.insert(entry.key);
    }
    // Together with the listed-key check above, this pins both how many entries there are and how
    // many different keys they cover.
    EXPECT_EQ(GetParam().entries().size(), GetParam().insertions);
    EXPECT_EQ(keys.size(), GetParam().distinct_keys);
}

// No letter of a translation is lost in its code page.
TEST_P(CatalogueContents, TranslationsSurviveTheirCodePage) {
    LanguageTable table;
    // fill_language_table stores each entry's text in the language's code page, and the loop below
    // reads it back out of table.
    fill_language_table(GetParam().entries(), GetParam().code_page, &table);
    std::set<std::string> seen;
    for (const CatalogueEntry& entry : GetParam().entries()) {
        // Only the first entry of a repeated key is compared with the table.
        if (!seen.insert(entry.key).second) continue;
        const std::string_view source(reinterpret_cast<const char*>(entry.text));
        std::u16string expected, stored;
        // The entry text is decoded with code page 65001 and the stored text with the language's
        // code page. Equal results mean no character was lost or changed on the way into the
        // table.
        ASSERT_TRUE(platform::multibyte_to_wide(65001, source, &expected));
        ASSERT_TRUE(platform::multibyte_to_wide(GetParam().code_page, table.at(entry.key), &stored));
        EXPECT_EQ(stored, expected) << entry.key;
    }
}

// Test names take the language name as their suffix, e.g.
// Languages/CatalogueContents.TranslatesExactlyTheListedKeys/German.
INSTANTIATE_TEST_SUITE_P(Languages, CatalogueContents, ::testing::ValuesIn(languages),
                         [](const ::testing::TestParamInfo<Language>& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace dvx::diag
