// Hex dumps in the log: sixteen bytes a line, the label and the offset in front, the printable
// bytes after, and an empty line at the end.
#include <cstdint>

#include "diag/log.h"

namespace dvx::diag {

namespace {

constexpr int bytes_per_line = 16;

bool shown_as_itself(std::uint8_t b) { return b >= 0x1C && b <= 0x7E; }

template <class... A>
void emit(bool debug, const char* format, const A&... a) {
    if (debug) debug_line(format, a...);
    else log_line(format, a...);
}

// With no data, or a length below 1, only the closing empty line is logged. A full line needs 16 *
// 3 + 16 + 1 = 65 bytes, far below the 256 of line.
void hex_dump(const void* data, std::int32_t length, const char* label, bool debug) {
    if (length < 1 || !data) {
        emit(debug, "");
        return;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    char line[256];
    std::size_t n = 0;
    int column = 0;
    for (std::int32_t i = 0; i < length; ++i) {
        if (column == 0) n = 0;
        // Each byte adds "XX " (3 characters); n restarts at the first column of each line.
        n += format_to(line + n, sizeof line - n, "%02X ", bytes[i]);
        if (column == bytes_per_line - 1 || i == length - 1) {
            // A short last line is padded with three blanks per missing byte so the printable
            // column lines up. Five bytes leave 11 missing, which adds 33 blanks.
            for (int missing = bytes_per_line - (column + 1); missing > 0; --missing)
                n += format_to(line + n, sizeof line - n, "   ");
            for (std::int32_t j = i - column; j <= i; ++j)
                line[n++] = shown_as_itself(bytes[j]) ? static_cast<char>(bytes[j]) : '.';
            line[n] = '\0';
            // The offset is that of the line's first byte, so the second line shows 00000010.
            emit(debug, "%s%08X: %s", label ? label : "", static_cast<std::uint32_t>(i - column), line);
            n = 0;
        }
        column = (column + 1) % bytes_per_line;
    }
    emit(debug, "");
}

}  // namespace

void log_hex_dump(const void* data, std::int32_t length, const char* label) { hex_dump(data, length, label, false); }

void debug_hex_dump(const void* data, std::int32_t length, const char* label) { hex_dump(data, length, label, true); }

}  // namespace dvx::diag
