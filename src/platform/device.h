// Device port: a kernel device opened by name and driven with device control requests.
// Request blocks that carry buffer addresses get those addresses from BufferAddress: on
// win32 it is the buffer's real 32-bit address; on host a token the simulator resolves.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/types.h"

namespace dvx::platform {

// Opens the device; on failure returns invalid_handle and sets the thread's last error.
Handle device_open(std::string_view name);
// One device control with the same buffer as input and output. On failure returns false and
// sets the thread's last error.
bool device_control(Handle device, std::uint32_t code, std::span<std::uint8_t> inout);
bool device_close(Handle device);

// The 32-bit address under which the driver sees a caller's buffer, valid while this object lives.
class BufferAddress {
public:
    explicit BufferAddress(std::span<std::uint8_t> buffer);
    BufferAddress(const void* data, std::size_t size);  // a buffer the driver only reads
    ~BufferAddress();
    BufferAddress(const BufferAddress&) = delete;
    BufferAddress& operator=(const BufferAddress&) = delete;
    std::uint32_t address() const { return address_; }

private:
    std::uint32_t address_ = 0;
};

}  // namespace dvx::platform
