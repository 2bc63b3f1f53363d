// The last-error text: one sentence describing the most recent failure, set and extended where
// the failure happens and read by whoever tells the user or writes the log.
//
// Every operation formats the caller's text into a buffer of its own before it touches the
// last-error text, so a caller may pass error_text() itself as an argument.
#include <cstring>
#include <string>

#include "diag/error_text.h"
#include "diag/error_text_state.h"
#include "platform/process.h"
#include "platform/text.h"

namespace dvx::diag {

namespace detail {

ErrorTextState& error_text_state() {
    static ErrorTextState state;
    return state;
}

void trim_line_end(std::string& text) {
    if (text.size() <= 2) return;
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
}

std::string system_text(std::uint32_t code, bool trim) noexcept {
    std::string text;
    try {
        if (!platform::system_error_text(code, &text)) text.clear();
        if (trim) trim_line_end(text);
    } catch (...) {
        text.clear();  // no memory for the text: the part stays empty
    }
    return text;
}

}  // namespace detail

namespace {

char* last_text() { return detail::error_text_state().text; }

void replace_text(const char* text) { format_to(last_text(), error_text_size, "%s", text); }

}  // namespace

void set_error_text_v(const char* format, std::span<const FormatArg> args) {
    char text[error_text_size];
    vformat(text, sizeof text, format, args);
    replace_text(text);
}

void add_error_text_front_v(const char* format, std::span<const FormatArg> args) {
    char front[error_text_size];
    vformat(front, sizeof front, format, args);
    char joined[error_text_size];
    format_to(joined, sizeof joined, "%s %s", front, last_text());
    replace_text(joined);
}

void set_error_text_with_code_v(std::uint32_t code, const char* format, std::span<const FormatArg> args) {
    char caller[detail::caller_text_size];
    vformat(caller, sizeof caller, format, args);
    last_text()[0] = '\0';
    const std::string system = detail::system_text(code, true);
    if (code != 0 && caller[0] != '\0') format_to(last_text(), error_text_size, "%s. %s", caller, system);
    else if (code != 0) replace_text(system.c_str());
    else replace_text(caller);
    platform::set_last_error(code);
}

void add_system_error_text_v(std::uint32_t code, const char* format, std::span<const FormatArg> args) {
    char caller[error_text_size + 1];
    vformat(caller, sizeof caller, format, args);
    const std::string system = detail::system_text(code, false);  // trailing CR LF kept
    char composed[2 * error_text_size];
    if (code == 0) format_to(composed, sizeof composed, "%s", caller);
    else if (caller[0] != '\0') format_to(composed, sizeof composed, "%s %s", caller, system);
    else format_to(composed, sizeof composed, "%s", system);
    std::size_t n = std::strlen(last_text());
    if (caller[0] == '\0' && n + 1 < error_text_size) {
        last_text()[n++] = ' ';
        last_text()[n] = '\0';
    }
    format_to(last_text() + n, error_text_size - n, "%s", composed);
}

void set_ntstatus_error_text_v(std::uint32_t status, const char* format, std::span<const FormatArg> args) {
    // The status texts come from ntdll's message table; the lookup must not disturb the
    // thread's last-error code.
    const std::uint32_t saved = platform::last_error();
    char caller[detail::caller_text_size];
    vformat(caller, sizeof caller, format, args);
    std::string status_text;
    try {
        if (!platform::ntstatus_text(status, &status_text)) status_text.clear();
        detail::trim_line_end(status_text);
    } catch (...) {
        status_text.clear();
    }
    char composed[error_text_size];
    const std::size_t len = std::strlen(caller);
    if (status == 0) format_to(composed, sizeof composed, "%s", caller);
    else if (len > 0) format_to(composed, sizeof composed, caller[len - 1] == '.' ? "%s %s" : "%s. %s", caller,
                                status_text);
    else format_to(composed, sizeof composed, "%s", status_text);
    replace_text(composed);
    platform::set_last_error(saved);
}

std::size_t format_error_with_code_v(char* buffer, std::size_t size, std::uint32_t code, const char* format,
                                     std::span<const FormatArg> args) {
    char caller[detail::caller_text_size];
    vformat(caller, sizeof caller, format, args);
    return format_to(buffer, size, "%s Error code: 0x%X %s", caller, code, detail::system_text(code, false));
}

const char* error_text() { return last_text(); }

bool error_text_is_empty() { return last_text()[0] == '\0'; }

void clear_error_text() { last_text()[0] = '\0'; }

}  // namespace dvx::diag
