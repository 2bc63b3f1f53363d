// A fresh host machine named PC1 with the simulated security driver per test, the logon, driver
// and last-error state cleared, debug lines on, and helpers for the registry and the log.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "diag/error_text.h"
#include "diag/log.h"
#include "driver/transport/driver_state.h"
#include "logon/logon_state.h"
#include "platform/host/machine.h"
#include "platform/host/registry_store.h"
#include "platform/registry.h"
#include "secdrv/secdrv_sim.h"
#include "util/registry.h"

namespace logon_test {

namespace sim = dvx::sim::secdrv;
using Bytes = std::vector<std::uint8_t>;
using dvx::platform::hkey_local_machine;

inline constexpr const char* provider_key = "Software\\Brenhold\\Credential Provider";

// UTF-16 little-endian bytes of a text with its terminator, as DefaultUser holds it.
inline Bytes wide_bytes(std::u16string_view text) {
    Bytes out;
    for (char16_t c : text) {
        out.push_back(static_cast<std::uint8_t>(c));
        out.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

class LogonTest : public ::testing::Test {
protected:
    void SetUp() override {
        dvx::logon::reset_logon_state();
        dvx::driver::reset_driver_state();
        dvx::host::MachineConfig machine;
        machine.computer_name = "PC1";
        dvx::host::install_machine(machine);
        dvx::diag::log_reset();
        dvx::diag::clear_error_text();
        registry().set_dword(hkey_local_machine, "Software\\Brenhold", "Debug", 1);
        drv = sim::install(config());
    }
    void TearDown() override {
        dvx::logon::reset_logon_state();
        dvx::driver::reset_driver_state();
        dvx::diag::clear_error_text();
        dvx::host::uninstall_machine();
        drv.reset();
    }
    virtual sim::Config config() const { return sim::demo_config("Software"); }

    sim::Config& cfg() { return drv->config(); }
    // Another edition (demo configuration) or driver generation from the next request on.
    void use(const std::string& edition, int generation = 5) {
        cfg() = sim::demo_config(edition);
        cfg().driver_generation = generation;
        dvx::driver::reset_driver_state();  // another driver: what the process kept of it goes
    }
    dvx::host::Machine::Registry& registry() { return dvx::host::machine().registry(); }

    void set_provider_dword(const char* name, std::uint32_t v) {
        registry().set_dword(hkey_local_machine, provider_key, name, v);
    }
    std::optional<Bytes> value(const std::string& key, const char* name) {
        dvx::host::Machine::Registry::Value v;
        if (!registry().get(hkey_local_machine, key, name, &v)) return std::nullopt;
        return v.data;
    }
    std::optional<std::uint32_t> provider_dword(const char* name) {
        const auto v = value(provider_key, name);
        if (!v || v->size() != 4) return std::nullopt;
        const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>((*v)[i]); };
        return byte(0) | (byte(1) << 8) | (byte(2) << 16) | (byte(3) << 24);
    }

    std::string log_text() const {
        std::ifstream f(dvx::host::machine().host_path(dvx::diag::log_file_path()), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    }
    bool log_has(const std::string& text) const { return log_text().find(text) != std::string::npos; }

    std::shared_ptr<sim::SecurityDriver> drv;
};

}  // namespace logon_test
