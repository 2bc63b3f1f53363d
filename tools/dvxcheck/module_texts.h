// The texts the module writes to its log, taken from its sources at build time
// (module_texts.cmake): the formats of its log lines and last-error texts and the English keys of
// its catalogue. The explainer repeats a log line only when it is one of them, so a line someone
// else put into the log (a note, a line of another program, a line that names a password) is
// counted and never shown.
#pragma once
#include <string_view>

namespace dvxcheck {

// Whether `text` (a log line's text after the stamp and the process, UTF-8) is one of the
// module's texts: a literal text whole, or a format whose conversions are filled in (a number
// where the format has %lu or %X, any text where it has %s or %S), or an error line's
// composition (a module text, " Error code: 0x.. (..). " and the system's text for the code).
// Formats that are nothing but conversions ("%s") or only wrap other texts ("%s ... %s") say
// nothing of where a text came from and are not taken.
bool is_module_text(std::string_view text);

}  // namespace dvxcheck
