// Process facts of the simulated machine, the thread's last error and interlocked counters.
#include <atomic>

#include "platform/host/machine.h"
#include "platform/process.h"

namespace dvx::platform {

namespace {
// Thread-local, so each thread sees only the errors it set itself.
thread_local std::uint32_t t_last_error = 0;
}

std::uint32_t current_process_id() { return host::machine().config().process_id; }
std::uint32_t current_thread_id() { return host::machine().config().thread_id; }
std::uint32_t last_error() { return t_last_error; }
void set_last_error(std::uint32_t code) { t_last_error = code; }

std::string module_file_name(Handle module) {
    const host::ModuleInfo* m = host::machine().module_by_handle(module);
    return m ? m->path : std::string();
}

std::string computer_name() { return host::machine().config().computer_name; }
std::string system_directory() { return "C:\\Windows\\system32"; }
std::uint16_t system_default_language_id() { return host::machine().config().language; }
std::uint16_t user_default_language_id() { return host::machine().config().language; }

std::string expand_environment(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        // Example: "%NOPE%TEMP%" with NOPE unset keeps the first "%" as a literal and resumes
        // right after it. The second "%" then opens "%TEMP%", so the result is
        // "%NOPEC:\Windows\Temp". "%%", an unclosed "%" and variables with empty values are also
        // copied as they stand.
        if (text[i] == '%') {
            const std::size_t end = text.find('%', i + 1);
            if (end != std::string_view::npos && end > i + 1) {
                const std::string name(text.substr(i + 1, end - i - 1));
                const std::string value = host::machine().environment(name);
                if (!value.empty()) {
                    out += value;
                    i = end + 1;
                    continue;
                }
            }
        }
        out += text[i++];
    }
    return out;
}

bool read_fixed_version(std::string_view path, FixedVersion* out) {
    const host::ModuleInfo* m = host::machine().module_by_path(path);
    if (!m || !m->has_version) {
        set_last_error(1813);  // ERROR_RESOURCE_TYPE_NOT_FOUND
        return false;
    }
    *out = m->fixed;
    return true;
}

bool read_version_string(std::string_view path, std::uint16_t language, std::uint16_t code_page,
                         std::string_view name, std::string* out) {
    const host::ModuleInfo* m = host::machine().module_by_path(path);
    // The language and code page must match the module's exactly (0x0409 and 1200 unless set).
    // Unlike read_fixed_version, a failure here sets no last error.
    if (!m || !m->has_version || m->language != language || m->code_page != code_page) return false;
    // String names are matched case-sensitively.
    auto it = m->strings.find(std::string(name));
    if (it == m->strings.end()) return false;
    *out = it->second;
    return true;
}

std::int32_t interlocked_increment(volatile std::int32_t* value) {
    // Returns the value after the increment, as InterlockedIncrement does.
    return std::atomic_ref<std::int32_t>(*const_cast<std::int32_t*>(value)).fetch_add(1) + 1;
}
std::int32_t interlocked_decrement(volatile std::int32_t* value) {
    return std::atomic_ref<std::int32_t>(*const_cast<std::int32_t*>(value)).fetch_sub(1) - 1;
}
std::int32_t interlocked_compare_exchange(volatile std::int32_t* value, std::int32_t exchange, std::int32_t comparand) {
    // On failure compare_exchange_strong writes the current value into comparand, and on success
    // comparand already equals it, so either way the value from before the call is returned.
    std::atomic_ref<std::int32_t>(*const_cast<std::int32_t*>(value)).compare_exchange_strong(comparand, exchange);
    return comparand;
}

}  // namespace dvx::platform

namespace dvx::platform {
// Does nothing on the host.
void disable_thread_library_calls(Handle) {}
}  // namespace dvx::platform
