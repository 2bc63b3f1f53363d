// Process port: facts about the running process and machine, and the thread's last error.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/types.h"

namespace dvx::platform {

std::uint32_t current_process_id();
std::uint32_t current_thread_id();
std::uint32_t last_error();
void set_last_error(std::uint32_t code);

// Full path of the given module (8-bit); empty when unknown.
std::string module_file_name(Handle module);
std::string computer_name();
std::string system_directory();
std::uint16_t system_default_language_id();
std::uint16_t user_default_language_id();
// ExpandEnvironmentStrings: %VAR% replaced by its value; unknown variables stay as written.
std::string expand_environment(std::string_view text);

// The fixed version information of a file (13 words as Windows lays them out) and one string
// of its version resource, looked up as "\StringFileInfo\<lang><cp>\<name>".
struct FixedVersion {
    std::uint32_t signature, struc_version, file_version_ms, file_version_ls, product_version_ms,
        product_version_ls, flags_mask, flags, os, type, subtype, date_ms, date_ls;
};
bool read_fixed_version(std::string_view path, FixedVersion* out);
bool read_version_string(std::string_view path, std::uint16_t language, std::uint16_t code_page,
                         std::string_view name, std::string* out);

// Interlocked counters (the module reference count).
std::int32_t interlocked_increment(volatile std::int32_t* value);
std::int32_t interlocked_decrement(volatile std::int32_t* value);
// Stores exchange when *value equals comparand; answers the value found.
std::int32_t interlocked_compare_exchange(volatile std::int32_t* value, std::int32_t exchange, std::int32_t comparand);

}  // namespace dvx::platform

namespace dvx::platform {
// DisableThreadLibraryCalls: no thread attach/detach notifications for the module.
void disable_thread_library_calls(Handle module);
}  // namespace dvx::platform
