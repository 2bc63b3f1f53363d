// Registry port: the Windows registry with its predefined roots and volatile keys.
// Mirrors the Win32 calls one to one so the win32 adapter stays a thin mapping.
#pragma once
#include <cstdint>
#include <string_view>

#include "platform/types.h"

namespace dvx::platform {

inline constexpr std::uint32_t hkey_local_machine = 0x80000002u;
inline constexpr std::uint32_t hkey_current_user = 0x80000001u;

inline constexpr std::uint32_t key_query_value = 0x0001u;
inline constexpr std::uint32_t key_all_access = 0xF003Fu;

// Value types.
inline constexpr std::uint32_t reg_none = 0;
inline constexpr std::uint32_t reg_sz = 1;
inline constexpr std::uint32_t reg_expand_sz = 2;
inline constexpr std::uint32_t reg_binary = 3;
inline constexpr std::uint32_t reg_dword = 4;

enum class KeyDisposition : std::uint32_t { created_new = 1, opened_existing = 2 };

// All return a Windows error code (0 = success). Key paths and value names are 8-bit text.
std::uint32_t reg_open_key(std::uint32_t root, std::string_view path, std::uint32_t access, Handle* key);
std::uint32_t reg_create_key(std::uint32_t root, std::string_view path, std::uint32_t access, bool is_volatile,
                             Handle* key, KeyDisposition* disposition);
std::uint32_t reg_close_key(Handle key);
// size: in, capacity of data (data may be null to ask for the size); out, bytes stored or needed.
// type may be null. A value larger than the capacity gives error_more_data and leaves data untouched.
std::uint32_t reg_query_value(Handle key, std::string_view name, std::uint32_t* type, std::uint8_t* data,
                              std::uint32_t* size);
std::uint32_t reg_set_value(Handle key, std::string_view name, std::uint32_t type, const std::uint8_t* data,
                            std::uint32_t size);
std::uint32_t reg_delete_value(Handle key, std::string_view name);
std::uint32_t reg_delete_key(std::uint32_t root, std::string_view path);

}  // namespace dvx::platform
