/*
 * Turns bytes into lines in stages: feed holds the first three bytes until take_bom picks the
 * encoding, byte collects 8-bit text or pairs UTF-16 bytes into code units, code_unit joins
 * surrogates, and character ends lines on CR, LF or CR LF. end_line hands the handler a view into
 * storage cleared right after the call, so a handler must copy what it keeps. finish ends a line
 * still open, or a half-read code unit, as cut.
 */
#include "log_reader.h"

#include <algorithm>

#include "log_text.h"

namespace dvxcheck {

void LogReader::take_bom() {
    const std::string_view h = head_;
    std::size_t skip = 0;
    if (h.substr(0, 3) == "\xEF\xBB\xBF") encoding_ = LogEncoding::utf8_bom, skip = 3;
    else if (h.substr(0, 2) == "\xFF\xFE") encoding_ = LogEncoding::utf16le_bom, skip = 2;
    else if (h.substr(0, 2) == "\xFE\xFF") encoding_ = LogEncoding::utf16be_bom, skip = 2;
    // Set before the held bytes are fed back, so the nested feed passes them straight to byte;
    // after a two-byte mark the third byte is data.
    bom_known_ = true;
    const std::string rest = head_.substr(skip);
    head_.clear();
    head_.shrink_to_fit();
    feed(rest);
}

void LogReader::feed(std::string_view bytes) {
    if (!bom_known_) {
        const std::size_t n = std::min(bytes.size(), 3 - head_.size());
        head_.append(bytes.substr(0, n));
        bytes.remove_prefix(n);
        if (head_.size() < 3) return;
        take_bom();
    }
    for (const char c : bytes) byte(static_cast<unsigned char>(c));
}

void LogReader::byte(unsigned char b) {
    if (encoding_ == LogEncoding::utf16le_bom || encoding_ == LogEncoding::utf16be_bom) {
        if (odd_byte_ < 0) {
            odd_byte_ = b;
            return;
        }
        const auto first = static_cast<std::uint16_t>(odd_byte_);
        odd_byte_ = -1;
        code_unit(encoding_ == LogEncoding::utf16le_bom ? static_cast<std::uint16_t>(first | b << 8)
                                                        : static_cast<std::uint16_t>(first << 8 | b));
        return;
    }
    if (b == '\r' || b == '\n') {
        character(b);
        return;
    }
    after_cr_ = false;
    line_open_ = true;
    if (line_.size() < max_kept_line) line_ += static_cast<char>(b);
    else too_long_ = true;
}

void LogReader::code_unit(std::uint16_t unit) {
    if (unit >= 0xD800 && unit <= 0xDBFF) {
        if (high_surrogate_ != 0) character(0xFFFD);
        high_surrogate_ = unit;
        return;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
        if (high_surrogate_ == 0) {
            character(0xFFFD);
            return;
        }
        // E.g. D83D then DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        const std::uint32_t c = 0x10000 + ((high_surrogate_ - 0xD800u) << 10) + (unit - 0xDC00u);
        high_surrogate_ = 0;
        character(c);
        return;
    }
    if (high_surrogate_ != 0) {
        high_surrogate_ = 0;
        character(0xFFFD);
    }
    character(unit);
}

void LogReader::character(std::uint32_t c) {
    // The LF of a CR LF pair ends nothing, so CR LF gives one line end, while LF LF gives two, the
    // second an empty line.
    if (c == '\n' && after_cr_) {
        after_cr_ = false;
        return;
    }
    if (c == '\r' || c == '\n') {
        end_line(false);
        after_cr_ = c == '\r';
        return;
    }
    after_cr_ = false;
    line_open_ = true;
    // Room for four bytes, the longest UTF-8 form, is checked first, so a kept line never ends
    // inside a character.
    if (line_.size() + 4 <= max_kept_line) append_utf8(line_, c);
    else too_long_ = true;
}

void LogReader::end_line(bool cut) {
    ReadLine line;
    std::string utf8;
    if (encoding_ == LogEncoding::ansi || encoding_ == LogEncoding::utf8_bom) {
        utf8 = utf8_from_log_bytes(line_);
        line.text = utf8;
    } else {
        line.text = line_;
    }
    line.too_long = too_long_;
    line.cut = cut;
    handler_(line);
    line_.clear();
    too_long_ = false;
    line_open_ = false;
}

void LogReader::finish() {
    if (!bom_known_) take_bom();
    if (odd_byte_ >= 0 || high_surrogate_ != 0) line_open_ = true;  // a code unit cut in half
    if (line_open_) end_line(true);
}

}  // namespace dvxcheck
