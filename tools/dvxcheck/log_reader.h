// Reads the module's log as it comes, piece by piece, and hands on one line at a time, so that the
// memory it takes does not grow with the log (which is appended to for the life of the
// workstation and never rotated).
//
// The log as support receives it: the module's own 8-bit text, or a copy re-encoded to UTF-16
// (little or big endian) or UTF-8 with a byte order mark (what PowerShell's Out-File and editors
// write); lines that end in CR LF, LF or CR alone; a last line cut where the copy or the writer
// stopped. Every line is handed on as UTF-8 (log_text.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace dvxcheck {

enum class LogEncoding { ansi, utf8_bom, utf16le_bom, utf16be_bom };

// The longest line kept (the module's lines hold at most 2048 bytes; in UTF-8 a character of the
// ANSI code page may take three). A longer line is handed on cut to this length and marked.
inline constexpr std::size_t max_kept_line = 8192;

struct ReadLine {
    std::string_view text;   // UTF-8, without its line end
    bool too_long = false;   // longer than max_kept_line: not a line the module writes
    bool cut = false;        // the log's last line, without a line end: the log stops inside it
};

class LogReader {
public:
    using LineHandler = std::function<void(const ReadLine&)>;
    explicit LogReader(LineHandler handler) : handler_(std::move(handler)) {}

    void feed(std::string_view bytes);
    // The end of the log: a line still open is handed on as cut.
    void finish();

    LogEncoding encoding() const { return encoding_; }

private:
    void take_bom();
    void byte(unsigned char b);
    void code_unit(std::uint16_t unit);
    void character(std::uint32_t c);
    void end_line(bool cut);

    LineHandler handler_;
    LogEncoding encoding_ = LogEncoding::ansi;
    std::string head_;               // the first bytes, until the byte order mark is told
    bool bom_known_ = false;
    int odd_byte_ = -1;              // UTF-16: the first byte of a code unit
    std::uint16_t high_surrogate_ = 0;
    bool after_cr_ = false;          // a CR ended the last line: an LF right after it is its end too
    bool line_open_ = false;         // characters (or a line's start) since the last line end
    std::string line_;               // the line's bytes (ANSI) or UTF-8 (UTF-16)
    bool too_long_ = false;
};

}  // namespace dvxcheck
