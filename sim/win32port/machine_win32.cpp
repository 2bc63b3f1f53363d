// The simulated machine as the test-only module dvxcp_sim.dll makes it: an in-memory registry
// (the driver simulator's optional OWF key override reads it; the product itself uses Wine's
// real registry) and a virtual clock that only the simulators' own timers move (the product's
// clock stays the real one). The device table, the message files, the clock's timers and the
// process's machine are the host build's own (src/platform/host/machine_tables.cpp); its
// machine.cpp keeps a folder on disk and a scripted world around them, which Wine does not need.
#include "platform/host/machine.h"
#include "platform/host/registry_store.h"

namespace dvx::host {

Machine::Machine(MachineConfig config) : config_(std::move(config)) {
    registry_ = std::make_unique<Registry>(std::string());
}

Machine::~Machine() {
    timers_.clear();
    devices_.clear();
}

}  // namespace dvx::host
