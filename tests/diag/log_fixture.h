// A fresh simulated machine with the provider module registered, and a clean log state.
#pragma once
#include <gtest/gtest.h>

#include "diag/error_text.h"
#include "diag/log.h"
#include "platform/host/machine.h"
#include "platform/host/registry_store.h"
#include "platform/registry.h"
#include "test_log_file.h"

namespace dvx::logtest {

// The full-name line of the header and the writers' expected headers both compare against this
// path.
inline constexpr const char* module_path = "C:\\Windows\\System32\\dvxcp.dll";

inline host::ModuleInfo provider_module(bool has_version = true) {
    host::ModuleInfo m;
    m.path = module_path;
    m.has_version = has_version;
    m.fixed.signature = 0xFEEF04BD;
    m.fixed.file_version_ms = 0x00020001;
    m.fixed.file_version_ls = 0x00030004;
    m.strings["ProductName"] = "Dorvanix Credential Provider";
    return m;
}

class LogTest : public ::testing::Test {
protected:
    // The machine must be installed before the module is registered with it and handed to the log;
    // the log and error text are reset in between.
    void SetUp() override {
        host::install_machine();
        diag::log_reset();
        diag::clear_error_text();
        diag::log_set_module(host::machine().register_module(provider_module()));
    }
    // Log state is reset while the machine still exists, and only then is the machine removed.
    void TearDown() override {
        diag::log_reset();
        diag::clear_error_text();
        host::uninstall_machine();
    }
    host::Machine::Registry& registry() { return host::machine().registry(); }
    void set_debug(std::uint32_t on) {
        registry().set_dword(platform::hkey_local_machine, "Software\\Brenhold", "Debug", on);
    }
    void set_log_path(const char* key, const char* path) {
        registry().set_string(platform::hkey_local_machine, key, "Log_Path", path);
    }
};

}  // namespace dvx::logtest
