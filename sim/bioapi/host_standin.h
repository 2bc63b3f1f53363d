// The BioAPI framework stand-in on the host: its shared library, opened once per process, with
// its framework entry points registered with the simulated machine under "bioapi100.dll", where
// the module's library port finds them. The returned object steers the stand-in.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bioapi/standin_control.h"

namespace dvx::sim::bioapi {

class StandIn {
public:
    // Forgets the finger, the fault, the counters and every session.
    void reset() const;
    // Puts a finger with this template on the sensor.
    void put_finger(const std::vector<std::uint8_t>& templ) const;
    void no_finger() const;
    void cancel() const;  // the user cancels the capture
    // The named entry point ("BioAPI_ModuleAttach", ...) answers status from now on; an empty
    // name or status 0 clears the fault.
    void fail_call(const std::string& entry, std::uint32_t status) const;
    BioSimCounters counters() const;
    // Every module attached was detached, every module loaded unloaded, every Init terminated.
    bool balanced() const;
};

struct InstallOptions {
    std::string leave_out;  // an entry point the registered library lacks
};

// Registers the library with the current machine (install_machine first) and resets the
// stand-in. nullptr when the shared library cannot be opened.
std::shared_ptr<StandIn> install(const InstallOptions& options = {});

// The host path of the stand-in's shared library.
const char* standin_library_path();

}  // namespace dvx::sim::bioapi
