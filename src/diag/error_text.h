// The process-wide last-error text (2048 bytes) and the system's texts for error codes,
// NT statuses and security-driver statuses.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <span>

#include "diag/format.h"

namespace dvx::diag {

inline constexpr std::size_t error_text_size = 2048;

void set_error_text_v(const char* format, std::span<const FormatArg> args);
void add_error_text_front_v(const char* format, std::span<const FormatArg> args);
void set_error_text_with_code_v(std::uint32_t code, const char* format, std::span<const FormatArg> args);
void add_system_error_text_v(std::uint32_t code, const char* format, std::span<const FormatArg> args);
void set_ntstatus_error_text_v(std::uint32_t status, const char* format, std::span<const FormatArg> args);
std::size_t format_error_with_code_v(char* buffer, std::size_t size, std::uint32_t code, const char* format,
                                     std::span<const FormatArg> args);


template <class... A>
void set_error_text(const char* format, const A&... a) {
    const FormatArg p[] = {FormatArg(a)..., FormatArg(0)};
    set_error_text_v(format, {p, sizeof...(A)});
}
template <class... A>
void add_error_text_front(const char* format, const A&... a) {
    const FormatArg p[] = {FormatArg(a)..., FormatArg(0)};
    add_error_text_front_v(format, {p, sizeof...(A)});
}
template <class... A>
void set_error_text_with_code(std::uint32_t code, const char* format, const A&... a) {
    const FormatArg p[] = {FormatArg(a)..., FormatArg(0)};
    set_error_text_with_code_v(code, format, {p, sizeof...(A)});
}
template <class... A>
void add_system_error_text(std::uint32_t code, const char* format, const A&... a) {
    const FormatArg p[] = {FormatArg(a)..., FormatArg(0)};
    add_system_error_text_v(code, format, {p, sizeof...(A)});
}
template <class... A>
void set_ntstatus_error_text(std::uint32_t status, const char* format, const A&... a) {
    const FormatArg p[] = {FormatArg(a)..., FormatArg(0)};
    set_ntstatus_error_text_v(status, format, {p, sizeof...(A)});
}
template <class... A>
std::size_t format_error_with_code(char* buffer, std::size_t size, std::uint32_t code, const char* format,
                                   const A&... a) {
    const FormatArg p[] = {FormatArg(a)..., FormatArg(0)};
    return format_error_with_code_v(buffer, size, code, format, {p, sizeof...(A)});
}

const char* error_text();
bool error_text_is_empty();
void clear_error_text();

// NT status → Windows error through ntdll, or 317 when it cannot be mapped.
std::uint32_t ntstatus_to_dos_error(std::uint32_t status);
// The security driver's own message for a status (driver file's message table).
std::uint32_t driver_message_text(std::uint32_t status, char* buffer, std::size_t size);
// The whole message, however long; empty with the error when it cannot be looked up.
std::uint32_t driver_message_string(std::uint32_t status, std::string* out);
const char* driver_message_text_static(std::uint32_t status);
// One string (index 0..7: CompanyName … ProductVersion) of a file's version resource.
void read_version_string(char* buffer, std::size_t size, const char* path, int index);

}  // namespace dvx::diag
