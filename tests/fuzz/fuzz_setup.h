// What every libFuzzer harness shares: a fresh simulated machine whose log file cannot be
// created (a folder stands where it would be, so the log code runs on every failure without
// filling the disk), and a check that stops the run where a property does not hold.
#pragma once
#include "platform/files.h"
#include "platform/host/machine.h"

namespace fuzz {

inline dvx::host::Machine& install_fuzz_machine() {
    dvx::host::Machine& machine = dvx::host::install_machine();
    dvx::platform::create_directory("c:\\RirudEzu.txt");
    return machine;
}

inline void fail_if(bool bad) {
    if (bad) __builtin_trap();
}

}  // namespace fuzz
