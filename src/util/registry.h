// Registry access: each function opens its key, does one operation and closes it again.
// The Reg* functions are also exported from the module for the suite's other programs.
#pragma once
#include <cstdint>

namespace dvx::util {

// The Windows result of the most recent registry function call (0 = success).
std::uint32_t last_registry_error();
void set_last_registry_error(std::uint32_t code);  // the log puts it back after its own reads
// Clears the last registry error (the module's reset path); the read observer stays.
void reset_registry_state();

// Called before every reg_query_entry_value_and_type read: the log installs its debug line here.
using RegistryReadNote = void (*)(std::uint32_t root, const char* key, const char* name);
void set_registry_read_note(RegistryReadNote note);

// Reads a value into buffer (size bytes); the stored size and the type are not reported.
std::uint32_t reg_query_entry_value(std::uint32_t root, const char* key, const char* name, void* buffer,
                                    std::uint32_t size);
// Tells the read observer (the log's debug line "Registry: Read HKLM\<key>\<name>"), then reads
// the value; *size is the
// capacity in and the bytes stored (or needed) out; type may be null.
std::uint32_t reg_query_entry_value_and_type(std::uint32_t root, const char* key, const char* name, void* buffer,
                                             std::uint32_t* size, std::uint32_t* type);
std::uint32_t reg_query_entry_value_size(std::uint32_t root, const char* key, const char* name, void* buffer,
                                         std::uint32_t* size);  // _RegQueryEntryValue
// Creates the key path as needed and writes the value; the result is also the thread's last error.
std::uint32_t reg_set_entry_value(std::uint32_t root, const char* key, const char* name, std::uint32_t type,
                                  const void* data, std::uint32_t size);
std::uint32_t create_registry_key(std::uint32_t root, const char* key);
std::uint32_t delete_registry_value(std::uint32_t root, const char* key, const char* name);

// Registry paths the product uses (all under HKEY_LOCAL_MACHINE).
inline constexpr const char* key_brenhold = "Software\\Brenhold";
inline constexpr const char* key_provider = "Software\\Brenhold\\Credential Provider";
inline constexpr const char* key_after_reboot = "Software\\Brenhold\\Credential Provider\\AfterReboot";
inline constexpr const char* key_dorvanix = "Software\\Brenhold\\Dorvanix";
inline constexpr const char* key_logon_ui = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Authentication\\LogonUI";

}  // namespace dvx::util
