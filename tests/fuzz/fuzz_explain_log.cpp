// The log explainer of dvxcheck over arbitrary text: the log is outside input (any process, a
// person or a broken disk may have written it). Into the input go lines that name a password
// (as a faulty version of the module might have written them) with a canary for the password,
// in the process of the line before, so they fall inside whatever attempt is open. What must
// hold: no crash, the canary never reaches the report, no control or format character reaches it
// unescaped, and no line of the report is longer than the longest input line allows (a repeated
// text comes from one line, each of its characters escaped in at most 8 bytes; the rest is the
// report's own words).
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "explain_log.h"
#include "log_line.h"

namespace {

void fail_if(bool bad) {
    if (bad) __builtin_trap();
}

constexpr std::string_view canary = "Qz7-canary-pw";

// Longest words of the report around a repeated text ("Attempt N: ", ", process N, ", the
// labels, the summary line with its counts).
constexpr std::size_t report_words = 160;

constexpr std::array<std::string_view, 5> password_lines = {
    "pwzProtectedPassword: ",
    "update_gina_data(alice, failed ",
    "Password: failed ",
    "Old password: ",
    "New Windows password: ",
};

std::string password_line(std::uint32_t process, std::size_t form) {
    std::string line = "03/01/27 08:00:00  P:" + std::to_string(process) + "  ";
    line += password_lines[form % password_lines.size()];
    line += canary;
    if (form % password_lines.size() == 1) line += ", CORP)";
    return line;
}

// A control character other than the line feed, or a C1 control, bidirectional mark, embedding,
// override or isolate in UTF-8.
bool has_unescaped_control(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c < 0x20 && c != '\n') || c == 0x7F) return true;
        const auto next = [&](std::size_t k) { return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0; };
        if (c == 0xC2 && next(1) >= 0x80 && next(1) <= 0x9F) return true;
        if (c == 0xE2 && next(1) == 0x80 && ((next(2) >= 0x8E && next(2) <= 0x8F) || (next(2) >= 0xAA && next(2) <= 0xAE)))
            return true;
        if (c == 0xE2 && next(1) == 0x81 && next(2) >= 0xA6 && next(2) <= 0xA9) return true;
    }
    return false;
}

std::size_t longest_line(std::string_view text) {
    std::size_t longest = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        longest = std::max(longest, std::min(end, text.size()));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    }
    return longest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte says where the password lines go: after every (low nibble + 1)-th line, in
    // the form of the high nibble onwards.
    const std::size_t every = (data[0] & 0x0F) + 1u;
    std::size_t form = data[0] >> 4;
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    if (input.find(canary) != std::string_view::npos) return 0;

    std::string log;
    std::string_view rest = input;
    std::uint32_t process = 1;
    for (std::size_t n = 1; !rest.empty(); ++n) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        log.append(line);
        log += '\n';
        const dvxcheck::LogLine parsed = dvxcheck::parse_log_line(line);
        if (parsed.kind == dvxcheck::LineKind::process) process = parsed.process;
        if (n % every == 0) log += password_line(process, form++) + "\r\n";
    }

    const dvxcheck::Explanation e = dvxcheck::explain_log(log);
    fail_if(e.summary.module_lines + e.summary.unrecognised > e.summary.lines);
    fail_if(e.summary.attempts != e.attempts.size());
    const std::string report = dvxcheck::render_explanation(e);
    fail_if(report.find(canary) != std::string::npos);
    fail_if(has_unescaped_control(report));
    fail_if(longest_line(report) > 8 * longest_line(log) + report_words);
    return 0;
}
