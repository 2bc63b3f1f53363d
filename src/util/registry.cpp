// Registry access: every function opens its key, does its one operation and closes the key
// again, so no key handle is ever kept. Each records its Windows result as the last registry
// error.
#include "util/registry.h"

#include <atomic>
#include <string_view>

#include "platform/process.h"
#include "platform/registry.h"

namespace dvx::util {

namespace {

// Process-wide: the last result and the observer of value reads. The last result is written
// from more than one thread (a progress window's thread reads the registry and logs, and the
// log puts the value back after each line), so it is an atomic value.
struct RegistryState {
    std::atomic<std::uint32_t> last_error{0};
    RegistryReadNote read_note = nullptr;
};

RegistryState& registry_state() {
    static RegistryState state;
    return state;
}

// A null key path or value name stands for the empty text (the key itself, the default value).
std::string_view text(const char* s) { return s ? std::string_view(s) : std::string_view(); }

std::uint32_t record(std::uint32_t result) {
    registry_state().last_error.store(result, std::memory_order_relaxed);
    return result;
}

std::uint32_t query(std::uint32_t root, const char* key, const char* name, void* buffer, std::uint32_t* size,
                    std::uint32_t* type) {
    platform::Handle k = platform::invalid_handle;
    const std::uint32_t opened = platform::reg_open_key(root, text(key), platform::key_query_value, &k);
    if (opened != platform::error_success) return record(opened);
    const std::uint32_t result =
        platform::reg_query_value(k, text(name), type, static_cast<std::uint8_t*>(buffer), size);
    platform::reg_close_key(k);
    return record(result);
}

}  // namespace

std::uint32_t last_registry_error() { return registry_state().last_error.load(std::memory_order_relaxed); }

void set_last_registry_error(std::uint32_t code) {
    registry_state().last_error.store(code, std::memory_order_relaxed);
}

void set_registry_read_note(RegistryReadNote note) { registry_state().read_note = note; }

void reset_registry_state() { registry_state().last_error.store(0, std::memory_order_relaxed); }

std::uint32_t reg_query_entry_value(std::uint32_t root, const char* key, const char* name, void* buffer,
                                    std::uint32_t size) {
    return query(root, key, name, buffer, &size, nullptr);
}

std::uint32_t reg_query_entry_value_and_type(std::uint32_t root, const char* key, const char* name, void* buffer,
                                             std::uint32_t* size, std::uint32_t* type) {
    if (const RegistryReadNote note = registry_state().read_note) note(root, key, name);
    return query(root, key, name, buffer, size, type);
}

std::uint32_t reg_query_entry_value_size(std::uint32_t root, const char* key, const char* name, void* buffer,
                                         std::uint32_t* size) {
    return reg_query_entry_value_and_type(root, key, name, buffer, size, nullptr);
}

std::uint32_t reg_set_entry_value(std::uint32_t root, const char* key, const char* name, std::uint32_t type,
                                  const void* data, std::uint32_t size) {
    platform::Handle k = platform::invalid_handle;
    std::uint32_t result = platform::reg_create_key(root, text(key), platform::key_all_access, false, &k, nullptr);
    if (result == platform::error_success) {
        result = platform::reg_set_value(k, text(name), type, static_cast<const std::uint8_t*>(data), size);
        platform::reg_close_key(k);
    }
    platform::set_last_error(result);
    return record(result);
}

std::uint32_t create_registry_key(std::uint32_t root, const char* key) {
    platform::Handle k = platform::invalid_handle;
    const std::uint32_t result =
        platform::reg_create_key(root, text(key), platform::key_all_access, false, &k, nullptr);
    if (result == platform::error_success) platform::reg_close_key(k);
    return record(result);
}

std::uint32_t delete_registry_value(std::uint32_t root, const char* key, const char* name) {
    platform::Handle k = platform::invalid_handle;
    std::uint32_t result = platform::reg_open_key(root, text(key), platform::key_all_access, &k);
    if (result == platform::error_success) {
        result = platform::reg_delete_value(k, text(name));
        platform::reg_close_key(k);
    }
    return record(result);
}

}  // namespace dvx::util
