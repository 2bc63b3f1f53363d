// The enrolled fingerprint data: its validity test and the availability check with its cache.
#include "fingerprint/fingerprint_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "diag/error_text.h"
#include "diag/log.h"
#include "driver/transport/driver_state.h"
#include "platform/host/machine.h"
#include "secdrv/secdrv_sim.h"

namespace {

namespace sim = dvx::sim::secdrv;
using Bytes = std::vector<std::uint8_t>;
using namespace dvx::fingerprint;

// The result is 0 for valid data and 1 for invalid data.
int valid(const Bytes& data) { return fingerprint_data_valid(data.data(), static_cast<std::uint32_t>(data.size())); }

TEST(FingerprintDataValid, Table) {
    dvx::host::install_machine();
    // The valid data holds two records, one of 40 bytes and one of 12.
    const Bytes good = sim::make_fingerprint_data({Bytes(40, 0x5A), Bytes(12, 0x33)});
    Bytes zero_count = good;
    zero_count[0] = 0;
    Bytes other_tag = good;
    // Byte 1 is the low byte of the tag, so F8 turns 0x49F9 into 0x49F8.
    other_tag[1] = 0xF8;
    Bytes cut = good;
    // Dropping the last byte cuts the final record's value short.
    cut.pop_back();
    const struct {
        const char* name;
        Bytes data;
        int expected;
    } cases[] = {
        {"valid", good, 0},
        {"empty", {}, 1},
        {"count only", {2}, 1},
        {"no length", {2, 0xF9, 0x49}, 1},
        {"empty value", {1, 0xF9, 0x49, 0x00}, 1},
        {"count 0", zero_count, 1},
        {"other tag", other_tag, 1},
        {"value cut", cut, 1},
        {"long-form length beyond the data", {1, 0xF9, 0x49, 0x84, 0xFF, 0xFF, 0xFF, 0xFF, 0}, 1},
    };
    // In the long-form case, 0x84 announces four length bytes, and their value points far past the
    // 9 bytes given.
    for (const auto& c : cases) EXPECT_EQ(c.expected, valid(c.data)) << c.name;
    // A null pointer is invalid even with a nonzero length.
    EXPECT_EQ(1, fingerprint_data_valid(nullptr, 10));
    dvx::host::uninstall_machine();
}

class FingerprintAvailableTest : public ::testing::Test {
protected:
    // Both caches are cleared before the machine and the simulated driver are installed, so no
    // test sees data left over from another.
    void SetUp() override {
        reset_fingerprint_state();
        dvx::driver::reset_driver_state();
        dvx::host::install_machine();
        dvx::diag::log_reset();
        dvx::diag::clear_error_text();
        drv = sim::install(sim::demo_config("BIO"));
    }
    void TearDown() override {
        reset_fingerprint_state();
        dvx::driver::reset_driver_state();
        dvx::host::uninstall_machine();
        drv.reset();
    }
    // This counts load-fingerprint requests, size queries included.
    std::uint64_t loads() const { return drv->requests(sim::QRVSEC_LOAD_FINGERPRINT_DATA); }
    std::shared_ptr<sim::SecurityDriver> drv;
};

TEST_F(FingerprintAvailableTest, EnrolledDataIsCachedOnce) {
    EXPECT_EQ(1, fingerprint_data_available());
    const Bytes& data = drv->config().fingerprint_data;
    // The first call fills the cache with exactly the driver's data.
    ASSERT_EQ(data.size(), fingerprint_state().cache_length);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), fingerprint_state().cache.begin()));
    const auto before = loads();
    EXPECT_EQ(1, fingerprint_data_available());
    // The second call is answered from the cache, with no request sent.
    EXPECT_EQ(before, loads());
}

TEST_F(FingerprintAvailableTest, NoFingerEnrolled) {
    drv->config().fingerprint_data.clear();
    EXPECT_EQ(0, fingerprint_data_available());
    // With no data enrolled, the cache stays empty.
    EXPECT_EQ(0u, fingerprint_state().cache_length);
}

TEST_F(FingerprintAvailableTest, DataLongerThanTheCacheIsAvailableButNeverCached) {
    // A 7990-byte template makes the data larger than fingerprint_cache_size.
    drv->config().fingerprint_data = sim::make_fingerprint_data({Bytes(7990, 0x11)});
    ASSERT_GT(drv->config().fingerprint_data.size(), fingerprint_cache_size);
    EXPECT_EQ(1, fingerprint_data_available());
    EXPECT_EQ(1, fingerprint_data_available());
    EXPECT_EQ(0u, fingerprint_state().cache_length);
    // Over two calls there are exactly two requests: each call makes one size query and never a
    // load.
    EXPECT_EQ(2u, loads());  // a size query each time, never a load
}

TEST_F(FingerprintAvailableTest, InvalidDataIsNotKept) {
    // The tag 0x49F8 makes this data invalid.
    drv->config().fingerprint_data = {3, 0xF8, 0x49, 0x02, 0xAA, 0xBB};
    EXPECT_EQ(0, fingerprint_data_available());
    EXPECT_EQ(0u, fingerprint_state().cache_length);
    // Invalid data leaves no bytes behind in the cache.
    EXPECT_TRUE(std::all_of(fingerprint_state().cache.begin(), fingerprint_state().cache.end(),
                            [](std::uint8_t b) { return b == 0; }));
}

TEST_F(FingerprintAvailableTest, DriverFailuresMeanNoData) {
    drv->fail_command(sim::QRVSEC_LOAD_FINGERPRINT_DATA, sim::Fault::status(0x8094));
    EXPECT_EQ(0, fingerprint_data_available());
    drv->fail_command(sim::QRVSEC_LOAD_FINGERPRINT_DATA, sim::Fault::windows_error(31));
    EXPECT_EQ(0, fingerprint_data_available());
    // The size query succeeds, the load itself fails.
    drv->fail_request(drv->request_count() + 2, sim::Fault::status(0x8094));
    EXPECT_EQ(0, fingerprint_data_available());
    EXPECT_EQ(0u, fingerprint_state().cache_length);
    // With no fault left, the next call succeeds, so a failure is not remembered.
    EXPECT_EQ(1, fingerprint_data_available());
}

TEST_F(FingerprintAvailableTest, ResetWipesTheCache) {
    ASSERT_EQ(1, fingerprint_data_available());
    reset_fingerprint_state();
    // Reset clears both the cache length and the cached bytes.
    EXPECT_EQ(0u, fingerprint_state().cache_length);
    EXPECT_TRUE(std::all_of(fingerprint_state().cache.begin(), fingerprint_state().cache.end(),
                            [](std::uint8_t b) { return b == 0; }));
}

}  // namespace
