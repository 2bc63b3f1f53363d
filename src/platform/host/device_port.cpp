// Device port, the buffer side: the address table through which a simulated driver reaches the
// caller's buffers (the handles on the devices: device_handles.cpp).
#include <map>

#include "platform/device.h"
#include "platform/host/machine.h"
#include "platform/process.h"

namespace dvx::platform {

namespace {

struct Mapped {
    std::uint8_t* data;
    std::size_t size;
    bool writable;
};
constexpr std::uint32_t first_address = 0x01000000;

// The buffers mapped for the machine's drivers.
struct DeviceTables {
    std::map<std::uint32_t, Mapped> mapped;
    std::uint32_t next_address = first_address;
};

DeviceTables& tables() { return host::machine().port_state<DeviceTables>(); }
std::map<std::uint32_t, Mapped>& mapped() { return tables().mapped; }

std::uint32_t map_buffer(std::uint8_t* data, std::size_t size, bool writable) {
    // Each buffer gets its own range with a gap behind it, so a length that runs past the end
    // never lands in a neighbour.
    const std::uint64_t span = ((static_cast<std::uint64_t>(size) + 0x1FFFF) / 0x10000) * 0x10000;
    std::uint32_t& next = tables().next_address;
    if (next + span >= 0xF0000000u) next = first_address;
    const std::uint32_t address = next;
    next += static_cast<std::uint32_t>(span);
    mapped()[address] = Mapped{data, size, writable};
    return address;
}

}  // namespace

BufferAddress::BufferAddress(std::span<std::uint8_t> buffer)
    : address_(buffer.data() ? map_buffer(buffer.data(), buffer.size(), true) : 0) {}

BufferAddress::BufferAddress(const void* data, std::size_t size)
    : address_(data ? map_buffer(static_cast<std::uint8_t*>(const_cast<void*>(data)), size, false) : 0) {}

BufferAddress::~BufferAddress() {
    if (address_) mapped().erase(address_);
}

}  // namespace dvx::platform

namespace dvx::host {

std::span<std::uint8_t> resolve_buffer(std::uint32_t address, std::uint32_t length) {
    auto& table = platform::mapped();
    auto it = table.upper_bound(address);
    if (it == table.begin()) return {};
    --it;
    const std::uint64_t offset = address - it->first;
    if (offset > it->second.size || length > it->second.size - offset) return {};
    return {it->second.data + offset, length};
}

bool buffer_is_writable(std::uint32_t address) {
    auto& table = platform::mapped();
    auto it = table.upper_bound(address);
    if (it == table.begin()) return false;
    --it;
    return it->second.writable;
}

std::size_t live_buffer_addresses() { return platform::mapped().size(); }

}  // namespace dvx::host
