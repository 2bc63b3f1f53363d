// One verification through the framework stand-in: where the data comes from, what invalid data
// means (bypass for the policy step, failure for the strict form), and the release of whatever
// the round took on every path.
#include "fingerprint/verification.h"

#include <cstring>

#include "fingerprint/bioapi_binding.h"
#include "fingerprint_fixture.h"

namespace fingerprint_test {
namespace {

namespace fp = dvx::fingerprint;

// Both helpers set `match` to -1 first, so a test can tell whether the call wrote it; `use_cache`
// defaults to 1.
class VerificationTest : public FingerprintTest {
protected:
    std::uint32_t verify(int use_cache = 1) {
        match = -1;
        return fp::verify_fingerprint(&match, use_cache);
    }
    std::uint32_t verify_strict(int use_cache = 1) {
        match = -1;
        return fp::verify_fingerprint_strict(&match, use_cache);
    }
    int match = -1;
};

// The BIR length the framework sees is 124 bytes (24 + 4 + 96) for the single record. After the
// round, cache_length equals the size of the driver's data, which shows the round filled the
// cache.
TEST_F(VerificationTest, MatchingFingerPassesAndTheRoundReleasesEverything) {
    framework->put_finger(sim::demo_finger(0));
    EXPECT_EQ(0u, verify());
    EXPECT_EQ(1, match);
    const BioSimCounters c = framework->counters();
    EXPECT_EQ(1u, c.verify);
    EXPECT_EQ(1u, c.init);
    EXPECT_TRUE(framework->balanced());
    EXPECT_EQ(2u, c.allocations);  // the work area (taken, then grown) and the capture
    EXPECT_EQ(2u, c.frees);
    // The arguments as the framework read them.
    EXPECT_EQ(1, c.max_far);
    EXPECT_EQ(1u, c.far_precedence);
    EXPECT_EQ(-1, c.timeout);
    EXPECT_EQ(1u, c.records);
    EXPECT_EQ(24u + 4 + 96, c.bir_length);
    EXPECT_EQ(drv->config().fingerprint_data.size(), fp::fingerprint_state().cache_length);
}

// A cancelled capture returns 0x1801 with match 0. The other cases return 0, whether or not the
// finger matched.
TEST_F(VerificationTest, OutcomesOfTheCapture) {
    const struct {
        const char* name;
        sim::FingerprintCase enrolled;
        int finger;  // demo finger on the sensor; -1: the user cancels
        std::uint32_t result;
        int match;
        std::uint32_t records;
    } cases[] = {
        {"mismatch", sim::FingerprintCase::one, 1, 0, 0, 1},
        {"third of several", sim::FingerprintCase::several, 2, 0, 1, 3},
        {"first record before L = 0", sim::FingerprintCase::zero_length, 0, 0, 1, 1},
        {"cancel", sim::FingerprintCase::one, -1, 0x1801, 0, 1},
    };
    for (const auto& c : cases) {
        // Clears the cache so each enrolled case is loaded from the driver instead of reusing the
        // previous case's data.
        fp::reset_fingerprint_state();
        framework->reset();
        enroll(c.enrolled);
        if (c.finger < 0) framework->cancel();
        else framework->put_finger(sim::demo_finger(c.finger));
        EXPECT_EQ(c.result, verify()) << c.name;
        EXPECT_EQ(c.match, match) << c.name;
        EXPECT_EQ(c.records, framework->counters().records) << c.name;
        EXPECT_TRUE(framework->balanced()) << c.name;
    }
    // Only the cancel case returns 0x1801, so these log and error-text checks are met by that
    // case.
    EXPECT_TRUE(logged("  Cannot verify fingerprint (0x1801).")) << log_text();
    EXPECT_NE(nullptr, std::strstr(dvx::diag::error_text(), "Fingerprint verification failed (0x1801)."));
}

// Each framework entry point fails in turn with 0x2A5. Even a failure in a teardown call (detach,
// unload, terminate) after a successful verify becomes the result. Every path must still leave the
// framework balanced.
TEST_F(VerificationTest, ErrorAtEachFrameworkCallReleasesWhatWasTaken) {
    const struct {
        const char* entry;
        const char* line;
        const char* text;
    } cases[] = {
        {"BioAPI_Init", "  Cannot initialize BioAPI 1.1 framework (0x2A5).\n", "Cannot initialize BioAPI 1.1 framework."},
        {"BioAPI_ModuleLoad", "  Cannot open TFM/ESS BSP module (0x2A5).", "Cannot open TFM/ESS BSP module."},
        {"BioAPI_ModuleAttach", "  Cannot attach TFM/ESS BSP module (0x2A5).", "Cannot attach TFM/ESS BSP module."},
        {"BioAPI_Verify", "  Cannot verify fingerprint (0x2A5).", "Fingerprint verification failed (0x2A5)."},
        {"BioAPI_ModuleDetach", "  Cannot detach TFM/ESS BSP module (0x2A5).", "Cannot detach TFM/ESS BSP module."},
        {"BioAPI_ModuleUnload", "  Cannot close TFM/ESS BSP module (0x2A5).", "Cannot close TFM/ESS BSP module."},
        {"BioAPI_Terminate", "  Cannot terminate BioAPI 1.1 framework (0x2A5).",
         "Cannot terminate BioAPI 1.1 framework."},
    };
    for (const auto& c : cases) {
        framework->reset();
        framework->put_finger(sim::demo_finger(0));
        // Each case starts with a framework reset and finger 0 on the sensor, then sets one entry
        // point to fail.
        framework->fail_call(c.entry, 0x2A5);
        EXPECT_EQ(0x2A5u, verify()) << c.entry;
        EXPECT_TRUE(logged(c.line)) << c.entry;
        EXPECT_NE(nullptr, std::strstr(dvx::diag::error_text(), c.text)) << c.entry << ": " << dvx::diag::error_text();
        const BioSimCounters n = framework->counters();
        EXPECT_TRUE(framework->balanced())
            << c.entry << ": init " << n.init << "/" << n.terminate << " load " << n.load << "/" << n.unload
            << " attach " << n.attach << "/" << n.detach;
    }
}

// The attach counter stays 0 when attach fails, yet the load and init are still undone, each once,
// and verify is never reached.
TEST_F(VerificationTest, ModuleThatFailsToAttachIsUnloadedAndTheFrameworkTerminated) {
    framework->fail_call("BioAPI_ModuleAttach", 0x2A5);
    EXPECT_EQ(0x2A5u, verify());
    const BioSimCounters c = framework->counters();
    EXPECT_EQ(1u, c.load);
    EXPECT_EQ(1u, c.unload);
    EXPECT_EQ(1u, c.init);
    EXPECT_EQ(1u, c.terminate);
    EXPECT_EQ(0u, c.attach);
    EXPECT_EQ(0u, c.verify);
}

// A second install names BioAPI_Init, and the call then fails with 0xFFFFFFFF. That is reported
// through the same "Cannot initialize" line as a failing init, and match is set to 0.
TEST_F(VerificationTest, MissingFrameworkIsTheFrameworksError) {
    dvx::sim::bioapi::install({"BioAPI_Init"});
    EXPECT_EQ(0xFFFFFFFFu, verify());
    EXPECT_EQ(0, match);
    EXPECT_TRUE(logged("BioAPI_Init() function not found."));
    EXPECT_TRUE(logged("  Cannot initialize BioAPI 1.1 framework (0xFFFFFFFF)."));
}

// With nothing enrolled, both forms fail with 0xFFFFFFFF before the framework is initialized.
TEST_F(VerificationTest, NoFingerprintData) {
    enroll(sim::FingerprintCase::none);
    EXPECT_EQ(0xFFFFFFFFu, verify());
    EXPECT_EQ(0xFFFFFFFFu, verify_strict());
    EXPECT_EQ(0, match);
    EXPECT_TRUE(logged("There is no fingerprint data."));
    EXPECT_STREQ("There is no fingerprint data.", dvx::diag::error_text());
    EXPECT_EQ(0u, framework->counters().init);
}

// With data {2} and an empty cache, the lenient form returns 0 with match 1 and never captures.
// The strict form returns verify_invalid_data with match 0.
TEST_F(VerificationTest, InvalidDataWithAnEmptyCacheBypassesOnlyTheLenientForm) {
    drv->config().fingerprint_data = {2};  // N = 2 and no TLV
    framework->put_finger(sim::demo_finger(0));
    EXPECT_EQ(0u, verify());
    EXPECT_EQ(1, match);
    EXPECT_TRUE(logged("User has not enrolled the fingers yet."));
    EXPECT_TRUE(logged("Bypass fingerprint authentication."));

    EXPECT_EQ(fp::verify_invalid_data, verify_strict());
    EXPECT_EQ(0, match);
    EXPECT_TRUE(logged("Fingerprint data is not valid. Fingerprint authentication failed."));
    EXPECT_EQ(0u, framework->counters().init);  // neither form captured
}

// fingerprint_data_available fills the cache from the valid enrollment first. The strict form with
// use_cache 0 then finds the driver's new data invalid and verifies against the cached copy.
TEST_F(VerificationTest, InvalidDataWithTheCacheFilledUsesTheCache) {
    framework->put_finger(sim::demo_finger(0));
    ASSERT_EQ(1, fp::fingerprint_data_available());
    drv->config().fingerprint_data = {1, 0xF8, 0x49, 0x02, 0xAA, 0xBB};
    EXPECT_EQ(0u, verify_strict(0));
    EXPECT_EQ(1, match);
    EXPECT_TRUE(logged("Fingerprint data is not available. Use fingerprint data from the cache."));
    EXPECT_EQ(1u, framework->counters().verify);
}

// Data that cannot be wrapped into a BIR makes both forms return verify_invalid_data without
// initializing the framework.
TEST_F(VerificationTest, DataThatCannotBeWrappedRunsNoCapture) {
    enroll(sim::FingerprintCase::past_end);
    EXPECT_EQ(fp::verify_invalid_data, verify());
    EXPECT_EQ(0, match);
    EXPECT_EQ(fp::verify_invalid_data, verify_strict());
    EXPECT_EQ(0u, framework->counters().init);
    EXPECT_TRUE(logged("Data overflow at fingerprint data 2. BIR length: 4096."));
}

// The oversized data never enters the cache (cache_length stays 0). Each of the two rounds
// therefore makes a size query and a load: 2 rounds × 2 = 4 requests.
TEST_F(VerificationTest, DataLongerThanTheCacheIsLoadedAtEachVerification) {
    enroll(sim::FingerprintCase::oversized);
    framework->put_finger(Bytes(7990, 0x11));
    EXPECT_EQ(1, fp::fingerprint_data_available());
    const auto before = loads();
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(0u, verify());
        EXPECT_EQ(1, match);
        EXPECT_EQ(0u, fp::fingerprint_state().cache_length);
    }
    EXPECT_EQ(before + 4, loads());  // a size query and a load each time
    EXPECT_TRUE(framework->balanced());
}

// The second verify with the cache makes no driver requests. verify(0) makes two, a size query and
// a load.
TEST_F(VerificationTest, CachedDataIsNotLoadedAgain) {
    framework->put_finger(sim::demo_finger(0));
    ASSERT_EQ(0u, verify());
    const auto before = loads();
    EXPECT_EQ(0u, verify());
    EXPECT_EQ(1, match);
    EXPECT_EQ(before, loads());
    // Without the cache the driver is asked again.
    EXPECT_EQ(0u, verify(0));
    EXPECT_EQ(before + 2, loads());
}

// fingerprint_data_after_query makes the load return different data from what the size query
// reported.
TEST_F(VerificationTest, SizeThatChangesBetweenTheQueryAndTheLoad) {
    framework->put_finger(sim::demo_finger(0));
    // Grown: the load answers "buffer too small", which ends the verification.
    drv->config().fingerprint_data_after_query = sim::fingerprint_case_data(sim::FingerprintCase::several);
    // 0xC0000023 from the load is returned as it is, before any capture.
    EXPECT_EQ(0xC0000023u, verify());
    EXPECT_EQ(0, match);
    EXPECT_EQ(0u, framework->counters().init);
    // Shrunk: the data that came is what is checked.
    drv->config().fingerprint_data = sim::fingerprint_case_data(sim::FingerprintCase::several);
    drv->config().fingerprint_data_after_query = sim::fingerprint_case_data(sim::FingerprintCase::one);
    EXPECT_EQ(0u, verify());
    EXPECT_EQ(1, match);
    EXPECT_EQ(1u, framework->counters().records);
    EXPECT_EQ(drv->config().fingerprint_data.size(), fp::fingerprint_state().cache_length);
}

TEST_F(VerificationTest, DriverStatusEndsTheVerification) {
    // The fault lands on a request counted from the driver's current total. Its status 0x8094
    // becomes the result, match is 0, and no capture starts.
    drv->fail_request(drv->request_count() + 2, sim::Fault::status(0x8094));
    EXPECT_EQ(0x8094u, verify());
    EXPECT_EQ(0, match);
    EXPECT_EQ(0u, framework->counters().init);
}

}  // namespace
}  // namespace fingerprint_test
