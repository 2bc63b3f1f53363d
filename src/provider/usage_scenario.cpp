/*
 * Keeps the usage scenario in one process-wide value and mirrors it as a REG_DWORD "Usage
 * Scenario" in the AfterReboot key. The setter and ensure_after_reboot_key both reach that key
 * through open_after_reboot_key, which creates the parent keys first. get_usage_scenario trusts
 * memory for values 0 to 5 and otherwise reloads the stored copy.
 */
#include "provider/usage_scenario.h"

#include "diag/log.h"
#include "platform/registry.h"
#include "util/registry.h"

namespace dvx::provider {

namespace {

// Values 0 to 5 count as valid; anything larger is treated as damage and reloaded from the
// registry.
std::uint32_t g_usage_scenario = 0;
constexpr const char* usage_scenario_value = "Usage Scenario";

// The Brenhold key's own result is ignored; only a failure on the provider key is logged and
// returned.
std::uint32_t create_provider_key() {
    util::create_registry_key(platform::hkey_local_machine, util::key_brenhold);
    const std::uint32_t rc = util::create_registry_key(platform::hkey_local_machine, util::key_provider);
    if (rc != 0) diag::log_error(rc, "Create registry key (HKLM\\%s) failed.", util::key_provider);
    return rc;
}

// Creates the key path down to the volatile AfterReboot key and opens it with all access.
std::uint32_t open_after_reboot_key(platform::Handle* key, platform::KeyDisposition* disposition) {
    // A failure here is not passed on; reg_create_key then reports its own code.
    create_provider_key();
    return platform::reg_create_key(platform::hkey_local_machine, util::key_after_reboot, platform::key_all_access,
                                    true, key, disposition);
}

}  // namespace

AfterRebootKey ensure_after_reboot_key(std::uint32_t* error) {
    platform::Handle key = platform::invalid_handle;
    platform::KeyDisposition disposition = platform::KeyDisposition::opened_existing;
    const std::uint32_t rc = open_after_reboot_key(&key, &disposition);
    if (error) *error = rc;
    if (rc != 0) return AfterRebootKey::failed;
    // Only the disposition is wanted, so the handle is closed at once.
    platform::reg_close_key(key);
    return disposition == platform::KeyDisposition::created_new ? AfterRebootKey::created : AfterRebootKey::existed;
}

std::uint32_t get_usage_scenario() {
    // Example: a value of 7 is logged, then replaced by the stored DWORD, or by 0 when the query
    // fails.
    if (g_usage_scenario <= 5) return g_usage_scenario;
    diag::log_line("Invalid usage scenario: %ld (0x%X)", static_cast<std::int32_t>(g_usage_scenario), g_usage_scenario);
    std::uint32_t saved = 0;
    if (util::reg_query_entry_value(platform::hkey_local_machine, util::key_after_reboot, usage_scenario_value, &saved,
                                    sizeof saved) != 0)
        saved = 0;
    g_usage_scenario = saved;
    diag::log_line("Set usage scenario to : %lu", saved);
    diag::log_line("** Memory may be corrupted. Please report this to the developer.");
    return saved;
}

void set_usage_scenario(std::uint32_t cpus) {
    diag::debug_line("Set usage scenario: %ld", static_cast<std::int32_t>(cpus));
    // Little-endian byte order, so the REG_DWORD reads back as cpus: 3 becomes 03 00 00 00.
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(cpus), static_cast<std::uint8_t>(cpus >> 8),
                                   static_cast<std::uint8_t>(cpus >> 16), static_cast<std::uint8_t>(cpus >> 24)};
    platform::Handle key = platform::invalid_handle;
    platform::KeyDisposition disposition{};
    std::uint32_t rc = open_after_reboot_key(&key, &disposition);
    if (rc == 0) {
        rc = platform::reg_set_value(key, usage_scenario_value, platform::reg_dword, bytes, sizeof bytes);
        platform::reg_close_key(key);
    }
    if (rc != 0)
        diag::log_error(rc, "Create registry entry (HKLM\\%s\\AfterReboot\\%s) failed.", util::key_provider,
                        usage_scenario_value);
    // Set even when the registry write failed, so memory and the stored copy can then differ.
    g_usage_scenario = cpus;
}

void reset_usage_scenario() { g_usage_scenario = 0; }
void poke_usage_scenario(std::uint32_t raw) { g_usage_scenario = raw; }

}  // namespace dvx::provider
