// The part of the simulated machine that the driver and reader simulators lean on, for the
// test-only module dvxcp_sim.dll: the device table they register in, the message table of the
// driver file, an in-memory registry (the driver simulator's optional OWF key override reads it;
// the product itself uses Wine's real registry) and a virtual clock that only the simulators'
// own timers move (the product's clock stays the real one). The host build's machine.cpp keeps
// a folder on disk and a scripted world around this; nothing of that is needed under Wine.
#include <algorithm>
#include <cctype>

#include "platform/host/machine.h"
#include "platform/host/registry_store.h"

namespace dvx::host {

namespace {
std::unique_ptr<Machine> g_machine;
}

Machine::Machine(MachineConfig config) : config_(std::move(config)) {
    registry_ = std::make_unique<Registry>(std::string());
}

Machine::~Machine() {
    timers_.clear();
    devices_.clear();
}

Machine& install_machine(MachineConfig config) {
    g_machine.reset();
    g_machine = std::make_unique<Machine>(std::move(config));
    return *g_machine;
}

Machine& machine() {
    if (!g_machine) g_machine = std::make_unique<Machine>(MachineConfig{});
    return *g_machine;
}

void uninstall_machine() { g_machine.reset(); }

}  // namespace dvx::host
