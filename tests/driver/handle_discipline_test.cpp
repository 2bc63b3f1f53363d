// Every operation that opens a registered handle gives back its handle and its process id on
// every path: without a fault and with a fault injected at each of its requests in turn.
#include <array>
#include <functional>
#include <string>

#include "driver/crypto/crypto_services.h"
#include "driver/exports/exports.h"
#include "driver/queries/queries.h"
#include "driver_fixture.h"
#include "platform/host/machine.h"

namespace driver_test {
namespace {

namespace drv = dvx::driver;

// Runs each listed driver operation once on a fresh simulated world to learn how many requests it
// sends. It then reruns the operation once for every request number and every fault kind, failing
// just that request. After each run, clean or faulted, the simulated driver and host must report
// no open handle, live process id, held lock, open disk, device handle, task memory block or
// buffer address. Operation pairs a trace name with a closure that owns its own buffers. The world
// is rebuilt before every run and torn down once at the end.
struct Operation {
    const char* name;
    std::function<void()> run;
};

// Each closure allocates the buffers its call writes. The 48-byte array is handed out as three
// 16-byte parts at offsets 0, 16 and 32, and the 72-byte key array as three 24-byte parts at 0, 24
// and 48.
const Operation operations[] = {
    {"get_user_id", [] { char id[17]; drv::get_user_id(id); }},
    {"dvx_get_logon_verifier",
     [] { std::array<std::uint8_t, 48> out{}; dvx_get_logon_verifier(out.data(), out.data() + 16, out.data() + 32); }},
    {"get_user_keys_by_tag",
     [] { std::array<std::uint8_t, 72> k{}; get_user_keys_by_tag(0x79CE, k.data(), k.data() + 24, k.data() + 48); }},
    {"get_certificate_user_keys",
     [] { std::array<std::uint8_t, 72> k{}; get_certificate_user_keys(k.data(), k.data() + 24, k.data() + 48); }},
    {"verify_password", [] { drv::verify_password("Secret12"); }},
    {"password_to_lower", [] { drv::password_to_lower(); }},
    {"des_encrypt",
     [] { Bytes out(16); drv::des_encrypt(Bytes(16, 1), Bytes(8, 2), Bytes(8, 0), 1, out); }},
    {"des_decrypt",
     [] { Bytes out(16); drv::des_decrypt(Bytes(16, 1), Bytes(8, 2), Bytes(8, 0), 1, out); }},
    {"extended_des_encrypt",
     [] { Bytes out(16); drv::extended_des_encrypt(Bytes(16, 1), Bytes(16, 2), Bytes(8, 0), 0, out); }},
    {"extended_des_decrypt",
     [] { Bytes out(16); drv::extended_des_decrypt(Bytes(16, 1), Bytes(16, 2), Bytes(8, 0), 0, out); }},
    {"generate_random", [] { Bytes out(24); drv::generate_random(out); }},
    {"get_random", [] { std::array<std::uint8_t, 16> out{}; drv::get_random(out, 16); }},
    {"owf128", [] { std::array<std::uint8_t, 16> in{}, out{}; drv::owf128(in, out); }},
};

// Each request is failed once with a Windows error and once with a driver status, so both failure
// paths are walked.
const sim::Fault faults[] = {sim::Fault::windows_error(31), sim::Fault::status(0x8080)};

void expect_nothing_left(const sim::SecurityDriver& driver) {
    EXPECT_EQ(0u, driver.open_handles());
    EXPECT_EQ(0u, driver.live_pids());
    EXPECT_EQ(0u, driver.held_locks());
    EXPECT_EQ(0u, driver.open_disks());
    EXPECT_EQ(0u, dvx::host::open_device_handles());
    EXPECT_EQ(0u, dvx::host::task_memory_blocks());
    EXPECT_EQ(0u, dvx::host::live_buffer_addresses());
}

TEST(HandleDiscipline, NoHandleOrProcessIdSurvivesAnOperation) {
    for (const auto& op : operations) {
        SCOPED_TRACE(op.name);
        auto driver = fresh_world(sim::demo_config("Software"));
        op.run();
        expect_nothing_left(*driver);
        const std::uint64_t requests = driver->request_count();
        EXPECT_GT(requests, 1u);
        // Requests are numbered from 1, so k runs up to and including the count from the clean
        // run.
        for (std::uint64_t k = 1; k <= requests; ++k) {
            for (const auto& fault : faults) {
                SCOPED_TRACE("fault at request " + std::to_string(k) +
                             (fault.kind == sim::Fault::Kind::status ? " (status)" : " (windows error)"));
                driver = fresh_world(sim::demo_config("Software"));
                driver->fail_request(k, fault);
                op.run();
                expect_nothing_left(*driver);
            }
        }
    }
    tear_down_world();
}

}  // namespace
}  // namespace driver_test
