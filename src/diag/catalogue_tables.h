// The language tables of the message catalogue and the data they are built from.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>

namespace dvx::diag {

// One insertion into a language table: the English key as the code-page 1252 bytes the callers
// pass (the registered sign is 0xAE), and the translation as UTF-8 source text. An empty
// translation holds the key's place without translating it.
struct CatalogueEntry {
    const char* key;
    const char8_t* text;
};

// The insertions of each built language, in order (duplicates included).
std::span<const CatalogueEntry> german_entries();
std::span<const CatalogueEntry> hungarian_entries();
std::span<const CatalogueEntry> japanese_entries();

// The English wording (the keys) is written in code page 1252.
inline constexpr std::uint32_t english_code_page = 1252;
inline constexpr std::uint32_t german_code_page = 1252;
inline constexpr std::uint32_t hungarian_code_page = 1250;
inline constexpr std::uint32_t japanese_code_page = 932;

// Key → translation in the language's code page; keys compare byte for byte.
using LanguageTable = std::map<std::string, std::string, std::less<>>;

// Inserts the entries one by one, each translation converted from UTF-8 into code_page. A key
// inserted twice keeps its first translation; a translation that does not convert is stored
// empty, so that the English wording is shown rather than a garbled text.
void fill_language_table(std::span<const CatalogueEntry> entries, std::uint32_t code_page,
                         LanguageTable* table);

}  // namespace dvx::diag
