// Device port: CreateFileA / DeviceIoControl / CloseHandle. The driver sees the caller's buffers
// at their real addresses, so BufferAddress is the pointer itself (a 32-bit process).
#include "platform/device.h"
#include "platform/win32/win32_handles.h"

namespace dvx::platform {

using win32::from_handle;
using win32::to_handle;

Handle device_open(std::string_view name) {
    const HANDLE h = CreateFileA(win32::z(name).c_str(), 0, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    return h == INVALID_HANDLE_VALUE ? invalid_handle : from_handle(h);
}

bool device_control(Handle device, std::uint32_t code, std::span<std::uint8_t> inout) {
    if (inout.size() > MAXDWORD) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    const DWORD size = static_cast<DWORD>(inout.size());
    DWORD returned = 0;
    return DeviceIoControl(to_handle(device), code, inout.data(), size, inout.data(), size, &returned, nullptr) !=
           FALSE;
}

bool device_close(Handle device) { return CloseHandle(to_handle(device)) != FALSE; }

BufferAddress::BufferAddress(std::span<std::uint8_t> buffer)
    : address_(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(buffer.data()))) {}

BufferAddress::BufferAddress(const void* data, std::size_t)
    : address_(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(data))) {}

BufferAddress::~BufferAddress() = default;

}  // namespace dvx::platform
