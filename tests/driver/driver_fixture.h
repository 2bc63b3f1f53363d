// A fresh host machine with the simulated security driver per test, the driver interface's and
// the last-error text's state cleared, and helpers to read the log.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "diag/error_text.h"
#include "diag/log.h"
#include "driver/transport/driver_state.h"
#include "platform/host/machine.h"
#include "platform/registry.h"
#include "secdrv/secdrv_sim.h"
#include "util/registry.h"

namespace driver_test {

namespace sim = dvx::sim::secdrv;
using Bytes = std::vector<std::uint8_t>;

// Installs a machine and a driver with `config`; forgets the driver interface's state.
inline std::shared_ptr<sim::SecurityDriver> fresh_world(sim::Config config) {
    dvx::driver::reset_driver_state();
    dvx::host::install_machine();
    dvx::diag::log_reset();
    dvx::diag::clear_error_text();
    return sim::install(std::move(config));
}

inline void tear_down_world() {
    dvx::driver::reset_driver_state();
    dvx::diag::clear_error_text();
    dvx::host::uninstall_machine();
}

class DriverTest : public ::testing::Test {
protected:
    void SetUp() override { drv = fresh_world(config()); }
    void TearDown() override {
        tear_down_world();
        drv.reset();
    }
    virtual sim::Config config() const { return sim::demo_config("Software"); }

    sim::Config& cfg() { return drv->config(); }
    std::string error_text() const { return dvx::diag::error_text(); }

    // Debug lines reach the log only while HKLM\Software\Brenhold\Debug is non-zero.
    void enable_debug_log() {
        const std::uint32_t one = 1;
        dvx::util::reg_set_entry_value(dvx::platform::hkey_local_machine, dvx::util::key_brenhold, "Debug",
                                       dvx::platform::reg_dword, &one, sizeof one);
    }
    std::string log_text() const {
        std::ifstream in(dvx::host::machine().host_path(dvx::diag::log_file_path()), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::shared_ptr<sim::SecurityDriver> drv;
};

}  // namespace driver_test
