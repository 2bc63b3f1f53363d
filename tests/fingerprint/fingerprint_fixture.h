// A fresh machine per test with the simulated security driver of the fingerprint edition and
// the BioAPI framework stand-in registered as "bioapi100.dll"; the fingerprint state, the
// driver interface's state and the last-error text forgotten; helpers to read the log.
#pragma once
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bioapi/host_standin.h"
#include "diag/error_text.h"
#include "diag/log.h"
#include "driver/transport/driver_state.h"
#include "fingerprint/fingerprint_data.h"
#include "platform/host/machine.h"
#include "platform/registry.h"
#include "secdrv/fingerprint_cases.h"
#include "secdrv/secdrv_sim.h"
#include "util/registry.h"

namespace fingerprint_test {

namespace sim = dvx::sim::secdrv;
using Bytes = std::vector<std::uint8_t>;

class FingerprintTest : public ::testing::Test {
protected:
    void SetUp() override {
        dvx::fingerprint::reset_fingerprint_state();
        dvx::driver::reset_driver_state();
        dvx::host::install_machine();
        dvx::diag::log_reset();
        dvx::diag::clear_error_text();
        drv = sim::install(sim::demo_config("BIO"));
        if (with_framework()) {
            framework = dvx::sim::bioapi::install();
            ASSERT_TRUE(framework) << "cannot open " << dvx::sim::bioapi::standin_library_path();
        }
    }
    // The states are cleared while the machine is still installed; the driver is released only
    // after the machine is gone.
    void TearDown() override {
        dvx::fingerprint::reset_fingerprint_state();
        dvx::driver::reset_driver_state();
        dvx::diag::clear_error_text();
        dvx::host::uninstall_machine();
        drv.reset();
    }
    virtual bool with_framework() const { return true; }

    // Replaces the data the simulated driver serves with one prepared case; the cached copy is
    // left alone.
    void enroll(sim::FingerprintCase c) { drv->config().fingerprint_data = sim::fingerprint_case_data(c); }
    // Writes DWORD 1 to the "Debug" value under key_brenhold in HKLM.
    void enable_debug_log() {
        const std::uint32_t one = 1;
        dvx::util::reg_set_entry_value(dvx::platform::hkey_local_machine, dvx::util::key_brenhold, "Debug",
                                       dvx::platform::reg_dword, &one, sizeof one);
    }
    // Reads the whole log each time through the machine's host path; a log file that does not
    // exist yields an empty string.
    static std::string log_text() {
        std::ifstream in(dvx::host::machine().host_path(dvx::diag::log_file_path()), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Each call reads the file again, so text logged since the last call is found.
    static bool logged(const std::string& text) { return log_text().find(text) != std::string::npos; }
    // Counts load requests cumulatively. A size query and a load are each one such request, so
    // tests compare differences rather than absolute values.
    std::uint64_t loads() const { return drv->requests(sim::QRVSEC_LOAD_FINGERPRINT_DATA); }

    std::shared_ptr<sim::SecurityDriver> drv;
    std::shared_ptr<dvx::sim::bioapi::StandIn> framework;
};

}  // namespace fingerprint_test
