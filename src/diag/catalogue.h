// The message catalogue: every user-visible text is written as its English wording, which is
// also its key, and passed through translate_text (8-bit) or one of the wide forms just before it
// is shown. German, Hungarian and Japanese have tables; Italian, Chinese and Dutch have slots
// that stay empty, so they show English like every other language. Japanese is only used on the
// OEM variant of the suite (variant byte 1 in the security driver's version data).
//
// Results of the wide forms live in static buffers, one set per thread (a progress window
// translates on its own thread while its owner goes on): each result is valid until the same
// thread calls the same operation again. The tables are built once, by whichever thread needs
// them first.
#pragma once
#include <cstdint>

#include "diag/text_convert.h"

namespace dvx::diag {

// The translation of text in the system's language, in that language's code page, or text
// itself (the same pointer) when there is none. Builds the tables on first use.
const char* translate_text(const char* text);

// translate_text, as UTF-16 in the thread's static 1024-character buffer.
const char16_t* translate_text_to_wide(const char* text);

// The translation of a UTF-16 English text, as UTF-16 in the thread's static 2048-character
// buffer; a text without translation comes back unchanged (truncated to the buffer).
const char16_t* translate_wide_text(const char16_t* text);

// Where the OEM variant byte comes from (the security driver's version data). The module sets
// it at start-up; without a source the byte is 0. It is read once, when the tables are built.
using OemVariantSource = std::uint8_t (*)();
void set_oem_variant_source(OemVariantSource source);

// Drops the tables and the built flag (module unload, tests); the next lookup builds them
// again and reads the OEM variant byte anew. The installed source stays.
void catalogue_reset();

}  // namespace dvx::diag
