// One line of the module's log file, taken apart: the time stamp, the process that wrote it and
// the text. The log is outside input (several processes write it, a person may edit it), so
// nothing here trusts a line: a line that is not in the module's form is said to be so.
#pragma once
#include <cstdint>
#include <string_view>

namespace dvxcheck {

enum class LineKind {
    blank,         // nothing but line-end characters (a text that ended in its own line feed)
    header,        // the stamp and two blanks: the block a process writes before its first line
    process,       // the stamp, "P:" and the process id between two blanks each, then the text
    unrecognised,  // anything else
};

struct LogLine {
    LineKind kind = LineKind::unrecognised;
    std::string_view stamp;      // "MM/dd/yy HH:mm:ss"
    std::uint32_t process = 0;   // process lines only
    std::string_view text;       // what the writer wrote after the stamp (and the process)
};

// `line` is one line without its line feed; a carriage return at its end is dropped here.
LogLine parse_log_line(std::string_view line);

// The text's value after `prefix` when the text starts with it.
bool value_after(std::string_view text, std::string_view prefix, std::string_view& value);

// A hexadecimal number "0x..." of at most eight digits that makes up the whole of `text`
// (a "." after it is allowed, as in "Verify password return: 0x%X. %s").
bool parse_hex32(std::string_view text, std::uint32_t& value);

}  // namespace dvxcheck
