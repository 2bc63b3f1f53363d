// The text of the module's log as the explainer reads and shows it. The module writes 8-bit text
// in the system's ANSI code page (Windows-1252 in the West: the registered sign is the byte
// 0xAE); a copy that passed through an editor or PowerShell may be UTF-8 or UTF-16. The explainer
// works on UTF-8 throughout: what is valid UTF-8 stays, any other byte is read as Windows-1252.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace dvxcheck {

// Appends the UTF-8 form of `code_point` (a surrogate or a value past U+10FFFF as U+FFFD).
void append_utf8(std::string& out, std::uint32_t code_point);

// `bytes` as UTF-8: valid UTF-8 sequences as they are, every other byte as its Windows-1252
// character (the five bytes that code page leaves undefined as U+0080 + the byte's low bits).
std::string utf8_from_log_bytes(std::string_view bytes);

// A text of the log made safe for a terminal: every control and format character (C0, DEL, C1,
// the soft hyphen, the zero-width and bidirectional marks, embeddings, overrides and isolates,
// the byte order mark) is shown as <U+XXXX>, so that a text can neither end the report's line,
// move the cursor, nor turn "CORP\alice" around on the screen. `text` is UTF-8; the result holds
// at most `limit` bytes of it (cut at a character's start).
std::string shown_text(std::string_view text, std::size_t limit);

}  // namespace dvxcheck
