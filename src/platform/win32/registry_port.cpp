// Registry port over the Windows registry (8-bit functions).
#include <cstring>
#include <memory>
#include <new>

#include "platform/registry.h"
#include "platform/win32/win32_handles.h"
#include "platform/secure_wipe.h"

namespace dvx::platform {

using win32::from_key;
using win32::to_key;
using win32::to_root;
using win32::z;

std::uint32_t reg_open_key(std::uint32_t root, std::string_view path, std::uint32_t access, Handle* key) {
    HKEY opened = nullptr;
    const LONG rc = RegOpenKeyExA(to_root(root), z(path).c_str(), 0, access, &opened);
    *key = rc == ERROR_SUCCESS ? from_key(opened) : invalid_handle;
    return static_cast<std::uint32_t>(rc);
}

std::uint32_t reg_create_key(std::uint32_t root, std::string_view path, std::uint32_t access, bool is_volatile,
                             Handle* key, KeyDisposition* disposition) {
    HKEY created = nullptr;
    DWORD how = 0;
    const DWORD options = is_volatile ? REG_OPTION_VOLATILE : REG_OPTION_NON_VOLATILE;
    const LONG rc =
        RegCreateKeyExA(to_root(root), z(path).c_str(), 0, nullptr, options, access, nullptr, &created, &how);
    *key = rc == ERROR_SUCCESS ? from_key(created) : invalid_handle;
    if (rc == ERROR_SUCCESS && disposition)
        *disposition = how == REG_CREATED_NEW_KEY ? KeyDisposition::created_new : KeyDisposition::opened_existing;
    return static_cast<std::uint32_t>(rc);
}

std::uint32_t reg_close_key(Handle key) { return static_cast<std::uint32_t>(RegCloseKey(to_key(key))); }

std::uint32_t reg_query_value(Handle key, std::string_view name, std::uint32_t* type, std::uint8_t* data,
                              std::uint32_t* size) {
    DWORD value_type = 0;
    DWORD* type_out = type ? &value_type : nullptr;
    if (!data || !size) {
        DWORD n = size ? *size : 0;
        const LONG rc = RegQueryValueExA(to_key(key), z(name).c_str(), nullptr, type_out, data, size ? &n : nullptr);
        if (size && (rc == ERROR_SUCCESS || rc == ERROR_MORE_DATA)) *size = n;
        if (type && (rc == ERROR_SUCCESS || rc == ERROR_MORE_DATA)) *type = value_type;
        return static_cast<std::uint32_t>(rc);
    }
    // Windows leaves the buffer undefined when the value does not fit, so the value is read
    // through a buffer of our own and the caller's stays untouched unless it all fits. The
    // scratch buffer has the value's real size (asked first), never the size the caller claims,
    // and is scrubbed (values may be secrets). A value that grows between the two calls is
    // asked for again.
    for (int tries = 0; tries < 3; ++tries) {
        DWORD real = 0;
        LONG rc = RegQueryValueExA(to_key(key), z(name).c_str(), nullptr, type_out, nullptr, &real);
        if (rc != ERROR_SUCCESS) return static_cast<std::uint32_t>(rc);
        if (real > *size) {
            *size = real;
            if (type) *type = value_type;
            return ERROR_MORE_DATA;
        }
        const std::size_t capacity = real ? real : 1;
        std::unique_ptr<std::uint8_t[]> scratch(new (std::nothrow) std::uint8_t[capacity]);
        if (!scratch) return ERROR_NOT_ENOUGH_MEMORY;
        DWORD n = real;
        rc = RegQueryValueExA(to_key(key), z(name).c_str(), nullptr, type_out, scratch.get(), &n);
        if (rc == ERROR_SUCCESS && n <= *size) {
            std::memcpy(data, scratch.get(), n);
            *size = n;
            if (type) *type = value_type;
        }
        platform::secure_wipe(scratch.get(), capacity);
        if (rc != ERROR_MORE_DATA) return static_cast<std::uint32_t>(rc);
    }
    return ERROR_MORE_DATA;
}

std::uint32_t reg_set_value(Handle key, std::string_view name, std::uint32_t type, const std::uint8_t* data,
                            std::uint32_t size) {
    return static_cast<std::uint32_t>(RegSetValueExA(to_key(key), z(name).c_str(), 0, type, data, size));
}

std::uint32_t reg_delete_value(Handle key, std::string_view name) {
    return static_cast<std::uint32_t>(RegDeleteValueA(to_key(key), z(name).c_str()));
}

std::uint32_t reg_delete_key(std::uint32_t root, std::string_view path) {
    return static_cast<std::uint32_t>(RegDeleteKeyA(to_root(root), z(path).c_str()));
}

}  // namespace dvx::platform
