// Device port: handles on devices that simulators registered with the machine, and the
// address table through which a simulated driver reaches the caller's buffers.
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

// The machine's open device handles and the buffers mapped for its drivers.
struct DeviceTables {
    std::map<Handle, std::unique_ptr<host::DeviceConnection>> connections;
    Handle next_device = 0x3000;
    std::map<std::uint32_t, Mapped> mapped;
    std::uint32_t next_address = first_address;
};

DeviceTables& tables() { return host::machine().port_state<DeviceTables>(); }
std::map<Handle, std::unique_ptr<host::DeviceConnection>>& connections() { return tables().connections; }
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

Handle device_open(std::string_view name) {
    auto device = host::machine().find_device(name);
    if (!device) {
        set_last_error(error_file_not_found);
        return invalid_handle;
    }
    std::uint32_t error = 0;
    auto connection = device->open(&error);
    if (!connection) {
        set_last_error(error ? error : error_access_denied);
        return invalid_handle;
    }
    const Handle h = tables().next_device++;
    connections()[h] = std::move(connection);
    set_last_error(0);
    return h;
}

bool device_control(Handle device, std::uint32_t code, std::span<std::uint8_t> inout) {
    auto it = connections().find(device);
    if (it == connections().end()) {
        set_last_error(error_invalid_handle);
        return false;
    }
    std::uint32_t error = 0;
    if (!it->second->control(code, inout, &error)) {
        set_last_error(error ? error : error_invalid_function);
        return false;
    }
    return true;
}

bool device_close(Handle device) {
    auto it = connections().find(device);
    if (it == connections().end()) {
        set_last_error(error_invalid_handle);
        return false;
    }
    auto connection = std::move(it->second);
    connections().erase(it);
    connection.reset();
    return true;
}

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
std::size_t open_device_handles() { return platform::connections().size(); }

}  // namespace dvx::host
