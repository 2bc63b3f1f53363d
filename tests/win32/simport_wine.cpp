// Wine test of the device port of dvxcp_sim.dll (sim/win32port/device_port.cpp) on its own: the
// driver simulator reaches a caller's buffer only inside what the product handed over through
// BufferAddress. A request naming any other memory, a length that runs past the handed buffer
// (into memory that does lie behind it), a read-only buffer as output or a buffer already given
// back is refused with 0x8091 and the memory is left as it was.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/device.h"
#include "platform/host/machine.h"
#include "secdrv/secdrv_sim.h"
#include "smoke_report.h"
#include "util/bytes.h"

using dvx::smoke::check;
namespace secdrv = dvx::sim::secdrv;
namespace platform = dvx::platform;

namespace {

constexpr std::uint32_t invalid_parameter = 0x8091;
constexpr std::uint8_t untouched = 0xEE;

enum class Hand { writable, read_only, none, given_back };

struct LoadCase {
    const char* what;
    Hand hand;
    std::size_t handed;    // bytes of the array handed over (from its start)
    std::uint32_t capacity;  // what the request says the buffer holds
    std::uint32_t status;
};

// The memory a request names: the "BIO" machine's fingerprint record at its start, room behind.
std::array<std::uint8_t, 4096> g_memory;

// One QRVSEC_LOAD_FINGERPRINT_DATA naming the array's start with the given capacity.
std::uint32_t load(platform::Handle device, std::uint32_t address, std::uint32_t capacity) {
    std::array<std::uint8_t, secdrv::request_size> block{};
    dvx::util::store_le32(block.data(), secdrv::QRVSEC_LOAD_FINGERPRINT_DATA);
    dvx::util::store_le32(block.data() + 4, 0xFFFFFFFFu);
    dvx::util::store_le32(block.data() + 8, address);
    dvx::util::store_le32(block.data() + 12, capacity);
    if (!platform::device_control(device, secdrv::control_code, block)) return 0xFFFFFFFFu;
    return dvx::util::load_le32(block.data() + 4);
}

void check_loads(platform::Handle device, std::size_t size) {
    const auto n = static_cast<std::uint32_t>(size);
    const LoadCase cases[] = {
        {"the handed buffer", Hand::writable, size, n, 0},
        {"memory never handed over", Hand::none, size, n, invalid_parameter},
        {"a capacity past the handed buffer", Hand::writable, size, n + 16, invalid_parameter},
        {"a read-only buffer as output", Hand::read_only, size, n, invalid_parameter},
        {"a buffer already given back", Hand::given_back, size, n, invalid_parameter},
    };
    const auto address = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(g_memory.data()));
    for (const LoadCase& c : cases) {
        g_memory.fill(untouched);
        std::optional<platform::BufferAddress> handed;
        std::span<std::uint8_t> part(g_memory.data(), c.handed);
        if (c.hand == Hand::writable || c.hand == Hand::given_back) handed.emplace(part);
        if (c.hand == Hand::read_only) handed.emplace(static_cast<const void*>(part.data()), part.size());
        if (c.hand == Hand::given_back) handed.reset();
        const bool same_address = !handed || handed->address() == address;
        const std::uint32_t status = load(device, address, c.capacity);
        const bool written = g_memory[0] != untouched;
        const bool behind_untouched =
            std::all_of(g_memory.begin() + static_cast<std::ptrdiff_t>(size), g_memory.end(),
                        [](std::uint8_t b) { return b == untouched; });
        check(same_address && status == c.status && written == (c.status == 0) && behind_untouched,
              "%s: status 0x%04lX (want 0x%04lX), %s", c.what, static_cast<unsigned long>(status),
              static_cast<unsigned long>(c.status), written ? "written" : "left as it was");
    }
}

// The port's table itself: ranges inside one handed buffer only.
void check_ranges() {
    std::array<std::uint8_t, 64> memory{};
    platform::BufferAddress front(std::span<std::uint8_t>(memory.data(), 32));
    platform::BufferAddress back(static_cast<const void*>(memory.data() + 32), 32);
    const std::uint32_t a = front.address();
    struct Range {
        const char* what;
        std::uint32_t address, length;
        bool served;
    } ranges[] = {
        {"the whole front buffer", a, 32, true},
        {"a piece inside it", a + 8, 16, true},
        {"its end, zero bytes", a + 32, 0, true},
        {"one byte past its end, into the back buffer's first byte", a + 31, 2, false},
        {"both buffers as one", a, 64, false},
        {"one byte before it", a - 1, 1, false},
        {"the back buffer", back.address(), 32, true},
    };
    for (const Range& r : ranges) {
        const auto span = dvx::host::resolve_buffer(r.address, r.length);
        const bool served = span.data() != nullptr;
        check(served == r.served, "resolve %s -> %s", r.what, served ? "served" : "refused");
    }
    check(dvx::host::buffer_is_writable(a) && !dvx::host::buffer_is_writable(back.address()),
          "the front buffer is writable, the back one read-only");
}

}  // namespace

int main() {
    check_ranges();
    dvx::host::install_machine();
    auto driver = secdrv::install(secdrv::demo_config("BIO"));
    const std::size_t size = driver->config().fingerprint_data.size();
    const platform::Handle device = platform::device_open(secdrv::device_name);
    if (check(device != platform::invalid_handle && size > 0 && size + 16 < g_memory.size(),
              "\\\\.\\DuvidOR opened through the port, a %u-byte fingerprint record to load",
              static_cast<unsigned>(size))) {
        check_loads(device, size);
        platform::device_close(device);
    }
    check(dvx::host::live_buffer_addresses() == 0 && driver->open_handles() == 0,
          "no buffer and no handle left behind");
    return dvx::smoke::finish();
}
