/*
 * Takes a log line apart by fixed positions: a trailing CR is dropped, the stamp is matched
 * against a picture, then the process prefix is tried on what follows. A line failing the stamp
 * stays unrecognised with its whole text; one failing only the prefix is a header. Every view
 * returned points into the caller's line.
 */
#include "log_line.h"

namespace dvxcheck {
namespace {

// Each '0' stands for any digit; every other character must match itself.
constexpr std::string_view stamp_picture = "00/00/00 00:00:00";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_stamp(std::string_view s) {
    if (s.size() != stamp_picture.size()) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (stamp_picture[i] == '0' ? !is_digit(s[i]) : s[i] != stamp_picture[i]) return false;
    }
    return true;
}

// "P:" and 1 to 10 digits that fit 32 bits, then two blanks; `rest` becomes what follows.
bool take_process(std::string_view s, std::uint32_t& process, std::string_view& rest) {
    if (s.substr(0, 2) != "P:") return false;
    std::size_t i = 2;
    std::uint64_t value = 0;
    while (i < s.size() && is_digit(s[i]) && i < 12) value = value * 10 + static_cast<std::uint64_t>(s[i++] - '0');
    // E.g. "P:4294967296  x" has ten digits but exceeds 32 bits, so the line becomes a header.
    if (i == 2 || value > 0xFFFFFFFFu || s.substr(i, 2) != "  ") return false;
    process = static_cast<std::uint32_t>(value);
    rest = s.substr(i + 2);
    return true;
}

}  // namespace

LogLine parse_log_line(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    LogLine out;
    if (line.empty()) {
        out.kind = LineKind::blank;
        return out;
    }
    if (line.size() < stamp_picture.size() + 2 || !is_stamp(line.substr(0, stamp_picture.size())) ||
        line.substr(stamp_picture.size(), 2) != "  ") {
        out.text = line;
        return out;
    }
    out.stamp = line.substr(0, stamp_picture.size());
    const std::string_view after = line.substr(stamp_picture.size() + 2);
    out.kind = take_process(after, out.process, out.text) ? LineKind::process : LineKind::header;
    if (out.kind == LineKind::header) out.text = after;
    return out;
}

bool value_after(std::string_view text, std::string_view prefix, std::string_view& value) {
    if (text.substr(0, prefix.size()) != prefix) return false;
    value = text.substr(prefix.size());
    return true;
}

bool parse_hex32(std::string_view text, std::uint32_t& value) {
    if (!text.empty() && text.back() == '.') text.remove_suffix(1);
    // "0x" and one to eight digits, so v never loses bits below; "0x1F." gives 31 and "0x" alone
    // is refused.
    if (text.size() < 3 || text.size() > 10 || (text.substr(0, 2) != "0x" && text.substr(0, 2) != "0X")) return false;
    std::uint32_t v = 0;
    for (const char c : text.substr(2)) {
        std::uint32_t digit = 0;
        if (is_digit(c)) digit = static_cast<std::uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f') digit = static_cast<std::uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') digit = static_cast<std::uint32_t>(c - 'A' + 10);
        else return false;
        v = v << 4 | digit;
    }
    value = v;
    return true;
}

}  // namespace dvxcheck
