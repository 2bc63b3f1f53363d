// The language tables' data (one reviewable UTF-8 file per language under translations/) and
// their construction in each language's code page.
#include "diag/catalogue_tables.h"

#include <string_view>

#include "platform/text.h"

namespace dvx::diag {

namespace {

constexpr std::uint32_t utf8_code_page = 65001;

constexpr CatalogueEntry german[] = {
#include "diag/translations/de.inc"
};

constexpr CatalogueEntry hungarian[] = {
#include "diag/translations/hu.inc"
};

constexpr CatalogueEntry japanese[] = {
#include "diag/translations/ja.inc"
};

// The UTF-8 source text in code_page; empty when it does not convert.
std::string in_code_page(const char8_t* text, std::uint32_t code_page) {
    const std::string_view utf8(reinterpret_cast<const char*>(text));
    std::u16string wide;
    std::string converted;
    if (utf8.empty() || !platform::multibyte_to_wide(utf8_code_page, utf8, &wide) ||
        !platform::wide_to_multibyte(code_page, wide, &converted))
        return {};
    return converted;
}

}  // namespace

std::span<const CatalogueEntry> german_entries() { return german; }
std::span<const CatalogueEntry> hungarian_entries() { return hungarian; }
std::span<const CatalogueEntry> japanese_entries() { return japanese; }

void fill_language_table(std::span<const CatalogueEntry> entries, std::uint32_t code_page,
                         LanguageTable* table) {
    for (const CatalogueEntry& entry : entries) {
        if (table->find(std::string_view(entry.key)) != table->end()) continue;  // first one stays
        table->emplace(entry.key, in_code_page(entry.text, code_page));
    }
}

}  // namespace dvx::diag
