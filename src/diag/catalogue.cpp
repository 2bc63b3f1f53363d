// Language selection and lookup of the message catalogue, and its wide forms.
#include "diag/catalogue.h"

#include <algorithm>
#include <atomic>
#include <string_view>

#include "diag/catalogue_tables.h"
#include "platform/process.h"

namespace dvx::diag {

namespace {

enum Slot { german, hungarian, japanese, italian, chinese, dutch, slot_count };

constexpr std::size_t wide_result_size = 1024;
constexpr std::size_t wide_text_result_size = 2048;
constexpr std::size_t key_buffer_size = 2048;

// The progress windows translate their texts on threads of their own while their owner may be
// translating too: the tables and the OEM byte are made once, by the first thread that needs
// them, under a lock the other waits on; their marks are set only once they are whole, and
// after that every thread only reads them.
struct CatalogueState {
    std::atomic<bool> built{false};
    std::atomic<std::uint8_t> oem_variant{0};
    LanguageTable tables[slot_count];
    std::atomic<bool> filled[slot_count] = {};
    std::atomic_flag making = ATOMIC_FLAG_INIT;
};
CatalogueState g_catalogue{};
OemVariantSource g_oem_variant_source = nullptr;

// Each thread has its own results of the wide forms and its own key buffer.
thread_local char16_t t_wide_result[wide_result_size];
thread_local char16_t t_wide_text_result[wide_text_result_size];
thread_local char t_key_buffer[key_buffer_size];

// Held while a table or the OEM byte is made; a table takes a moment to convert, so a thread
// that finds another at work simply waits for it.
class MakingLock {
public:
    MakingLock() {
        while (g_catalogue.making.test_and_set(std::memory_order_acquire)) {
        }
    }
    ~MakingLock() { g_catalogue.making.clear(std::memory_order_release); }
    MakingLock(const MakingLock&) = delete;
    MakingLock& operator=(const MakingLock&) = delete;
};

void build_tables() {
    MakingLock lock;
    if (g_catalogue.built.load(std::memory_order_relaxed)) return;
    const std::uint8_t variant = g_oem_variant_source ? g_oem_variant_source() : 0;
    g_catalogue.oem_variant.store(variant, std::memory_order_relaxed);
    g_catalogue.built.store(true, std::memory_order_release);
}

std::uint8_t oem_variant() { return g_catalogue.oem_variant.load(std::memory_order_relaxed); }

// A language's table, filled on its first use: a process only ever reads the table of its
// system's language, so the others are never converted (an English system converts none).
const LanguageTable* table(Slot slot) {
    if (!g_catalogue.filled[slot].load(std::memory_order_acquire)) {
        MakingLock lock;
        if (!g_catalogue.filled[slot].load(std::memory_order_relaxed)) {
            LanguageTable* t = &g_catalogue.tables[slot];
            switch (slot) {
                case german: fill_language_table(german_entries(), german_code_page, t); break;
                case hungarian: fill_language_table(hungarian_entries(), hungarian_code_page, t); break;
                case japanese: fill_language_table(japanese_entries(), japanese_code_page, t); break;
                default: break;
            }
            g_catalogue.filled[slot].store(true, std::memory_order_release);
        }
    }
    return &g_catalogue.tables[slot];
}

std::uint8_t system_language() { return static_cast<std::uint8_t>(platform::system_default_language_id() & 0xFF); }

// The table the system language reads from; null when it shows English.
const LanguageTable* table_for(std::uint8_t language) {
    switch (language) {
        case 0x07: return table(german);
        case 0x0E: return table(hungarian);
        case 0x11: return oem_variant() == 1 ? table(japanese) : nullptr;
        case 0x10: return table(italian);
        case 0x04: return table(chinese);
        case 0x13: return table(dutch);
        default: return nullptr;
    }
}

// The code page a result of translate_text is written in, for turning it into UTF-16; 0 where
// the bytes are widened one by one. English text is in code page 1252, so its typographic
// apostrophe (byte 0x92) shows as U+2019 rather than as a control character.
std::uint32_t display_code_page(std::uint8_t language) {
    switch (language) {
        case 0x07: return german_code_page;
        case 0x0E: return hungarian_code_page;
        case 0x11: return oem_variant() == 1 ? japanese_code_page : english_code_page;
        case 0x10:
        case 0x04:
        case 0x13: return 0;
        default: return english_code_page;
    }
}

void to_display(const char* text, char16_t* out, std::size_t capacity) {
    const std::uint32_t code_page = display_code_page(system_language());
    if (code_page == 0)
        widen_bytes(text, out, capacity);
    else
        code_page_to_wide(code_page, text, out, capacity);
}

}  // namespace

const char* translate_text(const char* text) {
    if (!g_catalogue.built.load(std::memory_order_acquire)) build_tables();
    if (text == nullptr) return text;
    const LanguageTable* table = table_for(system_language());
    if (table == nullptr) return text;
    const auto found = table->find(std::string_view(text));
    if (found == table->end() || found->second.empty()) return text;
    return found->second.c_str();
}

const char16_t* translate_text_to_wide(const char* text) {
    char16_t* out = t_wide_result;
    std::fill_n(out, wide_result_size, u'\0');
    if (text != nullptr) to_display(translate_text(text), out, wide_result_size);
    return out;
}

const char16_t* translate_wide_text(const char16_t* text) {
    char16_t* out = t_wide_text_result;
    std::fill_n(out, wide_text_result_size, u'\0');
    if (text == nullptr) return out;
    const std::u16string_view wide(text);
    // Keys are 8-bit: a text with a unit above 0xFF, or longer than the key buffer, is no key.
    const bool narrowable = wide.size() < key_buffer_size &&
                            std::all_of(wide.begin(), wide.end(), [](char16_t c) { return c <= 0xFF; });
    const char* translated = nullptr;
    if (narrowable) {
        char* key = t_key_buffer;
        for (std::size_t i = 0; i < wide.size(); ++i) key[i] = static_cast<char>(wide[i]);
        key[wide.size()] = '\0';
        translated = translate_text(key);
        if (translated == key) translated = nullptr;
    }
    if (translated == nullptr) {
        // No translation: the text as given, cut to the buffer on a character boundary.
        std::size_t n = std::min(wide.size(), wide_text_result_size - 1);
        if (n < wide.size() && n > 0 && wide[n - 1] >= 0xD800 && wide[n - 1] <= 0xDBFF) --n;
        std::copy_n(wide.begin(), n, out);
        out[n] = 0;
        return out;
    }
    to_display(translated, out, wide_text_result_size);
    return out;
}

void set_oem_variant_source(OemVariantSource source) { g_oem_variant_source = source; }

void catalogue_reset() {
    MakingLock lock;
    for (LanguageTable& t : g_catalogue.tables) t.clear();
    for (auto& filled : g_catalogue.filled) filled.store(false, std::memory_order_relaxed);
    g_catalogue.built.store(false, std::memory_order_relaxed);
    g_catalogue.oem_variant.store(0, std::memory_order_relaxed);
}

}  // namespace dvx::diag
