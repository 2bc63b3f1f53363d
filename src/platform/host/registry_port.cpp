// Registry port over the simulated registry: open handles remember their path and access and
// find the key again on each call, so a key deleted meanwhile is simply not found.
#include <cstring>
#include <map>
#include <mutex>

#include "platform/host/registry_store.h"
#include "platform/process.h"
#include "platform/registry.h"

namespace dvx::platform {

namespace {

// A handle keeps only the root, the path and the access mask, so each call looks the key up again.
struct OpenKey {
    std::uint32_t root;
    std::string path;
    std::uint32_t access;
};

// The machine's open registry keys.
struct KeyTable {
    std::map<Handle, OpenKey> keys;
    // Key handles count up from here and are never reused.
    Handle next = 0x1000;
};

KeyTable& key_table() { return host::machine().port_state<KeyTable>(); }
std::map<Handle, OpenKey>& open_keys() { return key_table().keys; }

host::Machine::Registry& reg() { return host::machine().registry(); }

// Only these two roots exist in the store; any other root counts as an invalid handle.
bool is_root(std::uint32_t root) { return root == hkey_local_machine || root == hkey_current_user; }

const OpenKey* lookup(Handle key) {
    auto it = open_keys().find(key);
    return it == open_keys().end() ? nullptr : &it->second;
}

Handle add_handle(std::uint32_t root, std::string_view path, std::uint32_t access) {
    const Handle h = key_table().next++;
    open_keys()[h] = OpenKey{root, std::string(path), access};
    return h;
}

// Writes the registry file after a change; when that fails the change is undone (the file still
// holds the state before it) and the caller gets the write's error, as Windows reports a
// registry it could not flush.
std::uint32_t persist() {
    const std::uint32_t error = reg().save();
    if (error) reg().reload();
    return error;
}

}  // namespace

std::uint32_t reg_open_key(std::uint32_t root, std::string_view path, std::uint32_t access, Handle* key) {
    *key = invalid_handle;
    if (!is_root(root)) return error_invalid_handle;
    if (!reg().find(root, path)) return error_file_not_found;
    *key = add_handle(root, path, access);
    return error_success;
}

std::uint32_t reg_create_key(std::uint32_t root, std::string_view path, std::uint32_t access, bool is_volatile,
                             Handle* key, KeyDisposition* disposition) {
    *key = invalid_handle;
    bool created = false;
    std::uint32_t error = 0;
    // create reports failure through error, for example 1021 for a non-volatile key below a
    // volatile one and error_invalid_handle for an unknown root.
    if (!reg().create(root, path, is_volatile, &created, &error)) return error;
    // Opening an existing key changes nothing, so only a new key is written out. If that write
    // fails, reload undoes the creation and no handle is made.
    if (created) {
        if (const std::uint32_t e = persist(); e) return e;
    }
    if (disposition) *disposition = created ? KeyDisposition::created_new : KeyDisposition::opened_existing;
    *key = add_handle(root, path, access);
    return error_success;
}

// erase returns the count removed, so closing an unknown or already closed handle gives
// error_invalid_handle.
std::uint32_t reg_close_key(Handle key) { return open_keys().erase(key) ? error_success : error_invalid_handle; }

std::uint32_t reg_query_value(Handle key, std::string_view name, std::uint32_t* type, std::uint8_t* data,
                              std::uint32_t* size) {
    const OpenKey* k = lookup(key);
    if (!k) return error_invalid_handle;
    if (!(k->access & key_query_value)) return error_access_denied;
    auto* node = reg().find(k->root, k->path);
    if (!node) return 1018;  // ERROR_KEY_DELETED
    auto it = node->values.find(host::Machine::upper(name));
    if (it == node->values.end()) return error_file_not_found;
    const auto& v = it->second;
    if (type) *type = v.type;
    const auto needed = static_cast<std::uint32_t>(v.data.size());
    // With no data buffer, only the type and size are reported. With a buffer that is too small,
    // the call returns error_more_data and the needed size: a 4-byte value read with *size 2
    // returns error_more_data and sets *size to 4.
    if (data) {
        if (!size) return error_invalid_parameter;
        if (*size < needed) {
            *size = needed;
            return error_more_data;
        }
        if (needed) std::memcpy(data, v.data.data(), needed);
    }
    if (size) *size = needed;
    return error_success;
}

std::uint32_t reg_set_value(Handle key, std::string_view name, std::uint32_t type, const std::uint8_t* data,
                            std::uint32_t size) {
    const OpenKey* k = lookup(key);
    if (!k) return error_invalid_handle;
    if (!(k->access & 0x0002)) return error_access_denied;  // KEY_SET_VALUE
    auto* node = reg().find(k->root, k->path);
    if (!node) return 1018;
    // The value keeps its name as written while the map key is upper-cased, so names match
    // case-insensitively.
    host::Machine::Registry::Value v{std::string(name), type, {}};
    // Null data or a zero size stores an empty value.
    if (data && size) v.data.assign(data, data + size);
    node->values[host::Machine::upper(name)] = std::move(v);
    return persist();
}

std::uint32_t reg_delete_value(Handle key, std::string_view name) {
    const OpenKey* k = lookup(key);
    if (!k) return error_invalid_handle;
    if (!(k->access & 0x0002)) return error_access_denied;
    auto* node = reg().find(k->root, k->path);
    if (!node) return 1018;
    if (!node->values.erase(host::Machine::upper(name))) return error_file_not_found;
    return persist();
}

std::uint32_t reg_delete_key(std::uint32_t root, std::string_view path) {
    // Needs no open handle and removes the key together with all its subkeys; handles still open
    // on it then get 1018. An empty path names no key and gives error_file_not_found.
    if (!reg().remove_key(root, path)) return error_file_not_found;
    return persist();
}

}  // namespace dvx::platform

namespace dvx::host {
std::size_t open_registry_keys() { return platform::open_keys().size(); }
}  // namespace dvx::host
