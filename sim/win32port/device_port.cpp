// Device port of the test-only module dvxcp_sim.dll: instead of CreateFileA / DeviceIoControl,
// the devices are the simulators registered in the simulated machine's device table (the
// security driver, the token reader), and a request reaches them as the host build hands it on
// (the handles: src/platform/host/device_handles.cpp, shared with the host build).
//
// Buffer addresses: the driver simulator finds a caller's buffer only through resolve_buffer().
// Every BufferAddress the product makes enters a table of the buffers it handed over (start,
// size, whether the driver may write it); the address is the buffer's real 32-bit address, as
// the real driver sees it. A request is served only when its whole range lies inside one of those
// buffers; anything else (a stray address, a length that runs past the buffer, possibly into a
// neighbour that happens to lie behind it, a buffer already given back) is refused and never
// dereferenced, exactly as the host port refuses an address it did not map.
#include <map>
#include <memory>
#include <vector>

#include "platform/device.h"
#include "platform/host/machine.h"
#include "platform/process.h"

namespace dvx::platform {

namespace {

struct Handed {
    std::uint32_t address;
    std::uint32_t size;
    bool writable;
};

struct PortTables {
    // In the order they were made; the same address may appear twice (a buffer and a part of
    // it at its start), and a BufferAddress gives back the latest one of its address.
    std::vector<Handed> handed;
};

PortTables& tables() {
    static PortTables t;
    return t;
}

std::uint32_t hand_over(const void* data, std::size_t size, bool writable) {
    if (!data) return 0;
    const auto address = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(data));
    // A buffer the driver could not name whole (past the 32-bit address space) gets no address.
    if (size > 0xFFFFFFFFu - address) return 0;
    tables().handed.push_back(Handed{address, static_cast<std::uint32_t>(size), writable});
    return address;
}

// The handed-over buffer that holds [address, address + length), or null.
const Handed* holder(std::uint32_t address, std::uint32_t length) {
    const auto& handed = tables().handed;
    for (auto it = handed.rbegin(); it != handed.rend(); ++it) {
        if (address < it->address) continue;
        const std::uint64_t offset = address - it->address;
        if (offset <= it->size && length <= it->size - offset) return &*it;
    }
    return nullptr;
}

}  // namespace

BufferAddress::BufferAddress(std::span<std::uint8_t> buffer) : address_(hand_over(buffer.data(), buffer.size(), true)) {}

BufferAddress::BufferAddress(const void* data, std::size_t size) : address_(hand_over(data, size, false)) {}

BufferAddress::~BufferAddress() {
    if (!address_) return;
    auto& handed = tables().handed;
    for (auto it = handed.rbegin(); it != handed.rend(); ++it) {
        if (it->address == address_) {
            handed.erase(std::next(it).base());
            return;
        }
    }
}

}  // namespace dvx::platform

namespace dvx::host {

std::span<std::uint8_t> resolve_buffer(std::uint32_t address, std::uint32_t length) {
    const auto* h = platform::holder(address, length);
    if (!h) return {};
    return {reinterpret_cast<std::uint8_t*>(static_cast<std::uintptr_t>(address)), length};
}

bool buffer_is_writable(std::uint32_t address) {
    const auto* h = platform::holder(address, 0);
    return h && h->writable;
}

std::size_t live_buffer_addresses() { return platform::tables().handed.size(); }

}  // namespace dvx::host
