// One whole logon through the tile against the simulators: SetUsageScenario, SetSelected, the
// user name and password typed, GetSerialization and a successful ReportResult. Reports the CPU
// time per logon (the simulated driver's own work included) with debug logging off and on, and
// the number of driver requests the flow sends (DVX_BENCH_BREAKDOWN=1 also prints them by command).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>

#include "module/module_state.h"
#include "platform/com_memory.h"
#include "platform/host/machine.h"
#include "platform/host/registry_store.h"
#include "platform/registry.h"
#include "provider/provider.h"
#include "secdrv/secdrv_sim.h"

namespace {

using namespace dvx::com;

void logon_once(std::uint64_t* requests, dvx::sim::secdrv::SecurityDriver& drv) {
    const std::uint64_t before = drv.request_count();
    auto* provider = new dvx::provider::MyProvider();
    ICredentialProviderCredential* tile = nullptr;
    provider->SetUsageScenario(CPUS_LOGON, 0);
    provider->GetCredentialAt(0, &tile);
    if (tile) {
        BOOL auto_logon = 0;
        tile->SetSelected(&auto_logon);
        tile->SetStringValue(3, u"alice");
        tile->SetStringValue(4, u"Win-pass1");
        CREDENTIAL_PROVIDER_GET_SERIALIZATION_RESPONSE response{};
        CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION serialization{};
        tile->GetSerialization(&response, &serialization, nullptr, nullptr);
        if (serialization.rgbSerialization) dvx::platform::task_mem_free(serialization.rgbSerialization);
        tile->ReportResult(0, 0, nullptr, nullptr);
        tile->Release();
    }
    provider->Release();
    *requests = drv.request_count() - before;
}

void whole_logon(benchmark::State& state) {
    dvx::host::MachineConfig config;
    config.computer_name = "PC1";
    dvx::host::install_machine(config);
    dvx::host::machine().registry().set_dword(dvx::platform::hkey_local_machine, "Software\\Brenhold", "Debug",
                                              static_cast<std::uint32_t>(state.range(0)));
    auto drv = dvx::sim::secdrv::install(dvx::sim::secdrv::demo_config("Software", "alice", "Secret12"));
    std::uint64_t requests = 0;
    for (auto _ : state) {
        logon_once(&requests, *drv);
        state.PauseTiming();
        dvx::module::reset_process_state();  // a fresh process for the next logon
        state.ResumeTiming();
    }
    state.counters["driver_requests"] = static_cast<double>(requests);
    if (std::getenv("DVX_BENCH_BREAKDOWN")) {
        drv->clear_log();
        logon_once(&requests, *drv);
        std::map<std::uint32_t, int> by_command;
        for (const auto& e : drv->log()) ++by_command[e.command];
        for (const auto& [command, n] : by_command) std::fprintf(stderr, "0x%X %d\n", command, n);
        dvx::module::reset_process_state();
    }
    drv.reset();
    dvx::host::uninstall_machine();
}

BENCHMARK(whole_logon)->ArgName("debug_log")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
