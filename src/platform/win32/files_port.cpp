// File port: CreateFileA, SetFilePointer, WriteFile, CloseHandle, GetFileAttributesA,
// CreateDirectoryA.
#include "platform/files.h"
#include "platform/win32/win32_handles.h"

namespace dvx::platform {

using win32::from_handle;
using win32::to_handle;
using win32::z;

Handle file_open(std::string_view path, std::uint32_t access, std::uint32_t share, std::uint32_t disposition) {
    const HANDLE h = CreateFileA(z(path).c_str(), access, share, nullptr, disposition, 0, nullptr);
    return h == INVALID_HANDLE_VALUE ? invalid_handle : from_handle(h);
}

bool file_seek_end(Handle file) {
    // With the high word asked for, 0xFFFFFFFF is a valid low word: only the error code tells.
    LONG high = 0;
    SetLastError(NO_ERROR);
    const DWORD low = SetFilePointer(to_handle(file), 0, &high, FILE_END);
    return !(low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR);
}

bool file_write(Handle file, const void* data, std::uint32_t size) {
    DWORD written = 0;
    if (!WriteFile(to_handle(file), data, size, &written, nullptr)) return false;
    if (written != size) {
        SetLastError(ERROR_WRITE_FAULT);
        return false;
    }
    return true;
}

bool file_close(Handle file) { return CloseHandle(to_handle(file)) != FALSE; }

bool path_exists(std::string_view path) { return GetFileAttributesA(z(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

bool create_directory(std::string_view path) { return CreateDirectoryA(z(path).c_str(), nullptr) != FALSE; }

}  // namespace dvx::platform
