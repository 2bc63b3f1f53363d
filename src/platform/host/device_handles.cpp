// Device port, the handle side: handles on the devices that simulators registered with the
// machine, shared by the host build and the test-only dvxcp_sim.dll. How a request names the
// caller's buffers differs between the two and lives in their device_port.cpp.
#include <map>
#include <memory>

#include "platform/device.h"
#include "platform/host/machine.h"
#include "platform/process.h"

namespace dvx::platform {

namespace {

// The machine's open device handles.
struct DeviceHandles {
    std::map<Handle, std::unique_ptr<host::DeviceConnection>> connections;
    Handle next_device = 0x3000;
};

DeviceHandles& handles() { return host::machine().port_state<DeviceHandles>(); }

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
    const Handle h = handles().next_device++;
    handles().connections[h] = std::move(connection);
    set_last_error(0);
    return h;
}

bool device_control(Handle device, std::uint32_t code, std::span<std::uint8_t> inout) {
    auto& connections = handles().connections;
    auto it = connections.find(device);
    if (it == connections.end()) {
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
    auto& connections = handles().connections;
    auto it = connections.find(device);
    if (it == connections.end()) {
        set_last_error(error_invalid_handle);
        return false;
    }
    auto connection = std::move(it->second);
    connections.erase(it);
    connection.reset();
    return true;
}

}  // namespace dvx::platform

namespace dvx::host {

std::size_t open_device_handles() { return platform::handles().connections.size(); }

}  // namespace dvx::host
