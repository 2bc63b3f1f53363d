// Ordinary, error and debug lines of the diagnostic log, and the module the log describes.
#include <cstring>
#include <string>

#include "diag/log.h"
#include "diag/log_internal.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "util/registry.h"

namespace dvx::diag {

using detail::ErrorStateGuard;
using detail::log_state;

void log_set_module(platform::Handle module) { log_state().module = module; }

platform::Handle log_module() { return log_state().module; }

int log_line_v(const char* format, std::span<const FormatArg> args) {
    ErrorStateGuard keep;
    char text[detail::log_text_size];
    vformat(text, sizeof text, format, args);
    return detail::best_effort([&] { return detail::write_line(text, true); });
}

namespace {

int write_error_line(std::uint32_t code, const char* format, std::span<const FormatArg> args) {
    detail::ensure_header();
    std::string system_text;  // stays empty when the system has no text for the code
    platform::system_error_text(code, &system_text);
    char text[detail::log_error_text_size];
    vformat(text, sizeof text, format, args);
    char line[detail::log_text_size];
    std::size_t n = code != 0 ? format_to(line, sizeof line, "%s Error code: 0x%X (%lu). %s", text, code, code,
                                          system_text)
                              : format_to(line, sizeof line, "%s", text);
    while (n > 0 && (line[n - 1] == '\r' || line[n - 1] == '\n')) line[--n] = '\0';
    // Written as it stands: the composed text is never used as a format again.
    return detail::write_line(line, true);
}

}  // namespace

int log_error_v(std::uint32_t code, const char* format, std::span<const FormatArg> args) {
    ErrorStateGuard keep;
    return detail::best_effort([&] { return write_error_line(code, format, args); });
}

int debug_line_v(const char* format, std::span<const FormatArg> args) {
    ErrorStateGuard keep;
    char text[detail::log_text_size];
    vformat(text, sizeof text, format, args);
    return detail::best_effort([&] { return detail::debug_enabled() ? detail::write_line(text, true) : 0; });
}

namespace {

void note_registry_read(std::uint32_t root, const char* key, const char* name) {
    if (root == platform::hkey_local_machine) debug_line("Registry: Read HKLM\\%s\\%s", key, name);
    else debug_line("Registry: Read ...\\%s\\%s", key, name);
}

// The registry layer sits below the log: the log hands it the debug line of a value read.
[[maybe_unused]] const bool registry_note_installed = (util::set_registry_read_note(&note_registry_read), true);

}  // namespace

void log_reset() {
    // The module handle stays: the entry point records it again on every call anyway.
    auto& st = log_state();
    st.header_written = false;
    st.prefix_ready = false;
    st.busy_waits_left = detail::busy_wait_budget;
    std::memset(st.prefix, 0, sizeof st.prefix);
    std::memset(st.path, 0, sizeof st.path);
}

}  // namespace dvx::diag
