// The usage scenario Windows gave the provider, kept process-wide and in the volatile
// AfterReboot key so that it can be recovered if the in-memory copy is ever damaged.
#pragma once
#include <cstdint>

namespace dvx::provider {

std::uint32_t get_usage_scenario();
void set_usage_scenario(std::uint32_t cpus);
void reset_usage_scenario();
// For tests: the raw process-wide value, as damage would leave it.
void poke_usage_scenario(std::uint32_t raw);

// Creates Software\Brenhold, the provider key and the volatile AfterReboot key as needed,
// logging a failure to create the provider key. Reports whether AfterReboot was created now.
enum class AfterRebootKey { created, existed, failed };
// error (optional) receives the code of a failed creation.
AfterRebootKey ensure_after_reboot_key(std::uint32_t* error = nullptr);

}  // namespace dvx::provider
