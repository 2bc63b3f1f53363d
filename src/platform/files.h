// File port: the few file operations the product needs (the log file, directories, existence).
#pragma once
#include <cstdint>
#include <string_view>

#include "platform/types.h"

namespace dvx::platform {

inline constexpr std::uint32_t generic_write = 0x40000000u;
inline constexpr std::uint32_t generic_read = 0x80000000u;
inline constexpr std::uint32_t file_share_read = 1;
inline constexpr std::uint32_t file_share_write = 2;
inline constexpr std::uint32_t open_existing = 3;
inline constexpr std::uint32_t open_always = 4;

// Who may use a file that an open creates. A file that exists already keeps the access its
// owner gave it: the form applies only when the call makes the file.
enum class NewFileAccess {
    inherited,    // what the folder hands down to new files
    admins_only,  // SYSTEM and Administrators full control, nobody else; nothing inherited
};

// Paths are Windows paths (c:\dir\file). On failure invalid_handle and the thread's last error.
// A handle that writes and refuses write sharing keeps every other writer out, in this process
// and in others, until it is closed.
Handle file_open(std::string_view path, std::uint32_t access, std::uint32_t share, std::uint32_t disposition,
                 NewFileAccess created = NewFileAccess::inherited);
bool file_seek_end(Handle file);
bool file_write(Handle file, const void* data, std::uint32_t size);
bool file_close(Handle file);
bool path_exists(std::string_view path);
bool create_directory(std::string_view path);

}  // namespace dvx::platform
