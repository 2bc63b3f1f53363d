#include "dryrun_probe.h"

#include <array>
#include <cstdint>
#include <cstdio>

#include "driver/queries/generation.h"
#include "fingerprint/bioapi_binding.h"
#include "fingerprint/framework_memory.h"
#include "logon/logon_policy.h"

namespace dvxcheck::dryrun {

namespace {

namespace bio = dvx::fingerprint::bioapi;

// The steps of the module's round up to the attach, and their release in reverse: 0 and "ok"
// when every step passed, else the failing step's status and name. What was set up before a
// failing step is released again, as the module releases it.
std::uint32_t attach_and_release(const char** step) {
    // The framework version and the sensor module the module's verification round asks for.
    const bio::Version* framework_version = &dvx::fingerprint::framework_version();
    const bio::Uuid* module = dvx::fingerprint::sensor_module_id();
    *step = "load bioapi100.dll";
    std::uint32_t status = dvx::fingerprint::load_bioapi_library();
    if (status != 0) return status;
    *step = "BioAPI_Init";
    status = bio::init(framework_version, 0, nullptr, 0, nullptr);
    if (status != bio::ok) return status;
    *step = "BioAPI_ModuleLoad";
    status = bio::module_load(module, 0, nullptr, nullptr);
    if (status != bio::ok) {
        bio::terminate();
        return status;
    }
    *step = "BioAPI_ModuleAttach";
    bio::ModuleHandle handle = 0;
    status = bio::module_attach(module, framework_version, &dvx::fingerprint::framework_memory_functions(), 0, 0, 0,
                                0, nullptr, 0, nullptr, &handle);
    if (status != bio::ok) {
        bio::module_unload(module, nullptr, nullptr);
        bio::terminate();
        return status;
    }
    *step = "BioAPI_ModuleDetach";
    status = bio::module_detach(handle);
    const std::uint32_t unloaded = bio::module_unload(module, nullptr, nullptr);
    const std::uint32_t terminated = bio::terminate();
    if (status == bio::ok && unloaded != bio::ok) *step = "BioAPI_ModuleUnload", status = unloaded;
    if (status == bio::ok && terminated != bio::ok) *step = "BioAPI_Terminate", status = terminated;
    if (status == bio::ok) *step = "ok";
    return status;
}

}  // namespace

void ask_driver_and_framework(const std::function<void(const char*)>& emit) {
    char line[96];
    emit("step ask the driver's generation");
    std::uint32_t status = 0;
    const dvx::driver::DriverGeneration generation = dvx::driver::driver_generation(&status);
    std::snprintf(line, sizeof line, "generation %u 0x%08lX", static_cast<unsigned>(generation),
                  static_cast<unsigned long>(status));
    emit(line);
    // Without the driver's answer the policy cannot be read: the module would fall back to
    // its defaults, which says nothing about this machine.
    if (generation == dvx::driver::DriverGeneration::unknown) return;
    emit("step ask the authentication factors");
    std::uint32_t password = 0, biometric = 0;
    dvx::logon::get_authentication_factors(&password, &biometric);
    std::snprintf(line, sizeof line, "factors %u %u", password ? 1u : 0u, biometric ? 1u : 0u);
    emit(line);
    if (!biometric) return;
    emit("step attach the fingerprint framework");
    const char* step = "";
    status = attach_and_release(&step);
    dvx::fingerprint::reset_binding_state();
    std::snprintf(line, sizeof line, "framework 0x%08lX %s", static_cast<unsigned long>(status), step);
    emit(line);
}

}  // namespace dvxcheck::dryrun
