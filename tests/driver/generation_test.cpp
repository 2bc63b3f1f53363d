// The driver's generation: told by the answer to the user-id query, kept for the process once
// told, never guessed from a failure; and the application-key encryption that depends on it.
#include <array>
#include <cstring>
#include <string>

#include "driver/crypto/app_key_crypto.h"
#include "driver/queries/generation.h"
#include "driver_fixture.h"

namespace driver_test {
namespace {

namespace drv = dvx::driver;
using drv::DriverGeneration;
using GenerationTest = DriverTest;

// One row per scenario: the simulated generation, and faults to arm on the tag query, the open and
// the process-id request (0 arms none). Then the generation and status driver_generation must
// report.
struct FirstAnswer {
    const char* what;
    int generation;  // of the simulated driver
    std::uint32_t tag_status, tag_windows_error, open_error, pid_status;
    DriverGeneration told;
    std::uint32_t status;
};

TEST_F(GenerationTest, TheFirstAnswerDecidesOnlyWhenTheDriverAnswered) {
    const FirstAnswer cases[] = {
        {"newer driver", 5, 0, 0, 0, 0, DriverGeneration::newer, 0},
        {"older driver", 4, 0, 0, 0, 0, DriverGeneration::older, 0},
        {"no pre-boot logon", 5, 0x8094, 0, 0, 0, DriverGeneration::unknown, 0x8094},
        {"busy driver", 5, 0x8080, 0, 0, 0, DriverGeneration::unknown, 0x8080},
        {"failing device control", 5, 0, 31, 0, 0, DriverGeneration::unknown, 31},
        {"Windows error of the older driver's value", 5, 0, 0x80EE, 0, 0, DriverGeneration::unknown, 0x80EE},
        {"no device", 5, 0, 0, 2, 0, DriverGeneration::unknown, 0xFFFFFFFF},
        {"process id refused", 5, 0, 0, 0, 0x8084, DriverGeneration::unknown, 0xFFFFFFFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Forgets the generation learned in the previous case and drops faults it left unused, so
        // each row starts untold.
        drv::reset_driver_state();
        drv->clear_faults();
        cfg().driver_generation = c.generation;
        if (c.tag_status) drv->fail_command(sim::QRVSEC_GET_DATA_BY_TAG, sim::Fault::status(c.tag_status));
        if (c.tag_windows_error)
            drv->fail_command(sim::QRVSEC_GET_DATA_BY_TAG, sim::Fault::windows_error(c.tag_windows_error));
        if (c.open_error) drv->fail_open(c.open_error);
        if (c.pid_status) drv->fail_command(sim::QRVSEC_ASSIGN_PROCESS_ID, sim::Fault::status(c.pid_status));
        // Preset to 1 so that every written value, including 0, is visible.
        std::uint32_t status = 1;
        EXPECT_EQ(c.told, drv::driver_generation(&status));
        EXPECT_EQ(c.status, status);
        // Told once, kept: no request follows. Not told: the next call asks again.
        const auto before = drv->request_count();
        // The second call must report status 0. If the generation was told, no request is sent. If
        // not, the driver is asked again; every unknown row runs generation 5, so that call
        // answers newer.
        const DriverGeneration again = drv::driver_generation(&status);
        EXPECT_EQ(0u, status);
        if (c.told != DriverGeneration::unknown) {
            EXPECT_EQ(c.told, again);
            EXPECT_EQ(before, drv->request_count());
        } else {
            EXPECT_EQ(DriverGeneration::newer, again);
            EXPECT_LT(before, drv->request_count());
        }
        EXPECT_EQ(0u, drv->open_handles());
        EXPECT_EQ(0u, drv->live_pids());
    }
}

TEST_F(GenerationTest, PrebootUserIdOfEitherGenerationAndNoneWhenUntold) {
    std::array<char, 17> id{};
    cfg().user_id = "carol";
    EXPECT_EQ(0u, drv::preboot_user_id(id));
    EXPECT_STREQ("carol", id.data());
    EXPECT_EQ(0u, drv::newer_driver_user_id(id));
    EXPECT_STREQ("carol", id.data());

    drv::reset_driver_state();
    cfg().driver_generation = 4;  // the user id of the key information
    EXPECT_EQ(0u, drv::preboot_user_id(id));
    EXPECT_STREQ("carol", id.data());
    // On a generation-4 driver the newer query is refused with status_invalid_function and the id
    // is left empty.
    EXPECT_EQ(drv::status_invalid_function, drv::newer_driver_user_id(id));
    EXPECT_STREQ("", id.data());

    drv::reset_driver_state();
    drv->fail_command(sim::QRVSEC_GET_DATA_BY_TAG, sim::Fault::windows_error(31));
    // The buffer is filled with 'x' so the check shows that a failed send zeroes all 17 bytes, not
    // just the first.
    id.fill('x');
    EXPECT_EQ(31u, drv::preboot_user_id(id));
    EXPECT_EQ(std::string(17, '\0'), std::string(id.begin(), id.end()));
}

// A driver that cannot tell its generation encrypts nothing: under a guessed generation's key
// the data could never be read back.
TEST_F(GenerationTest, ApplicationKeyEncryptionNeverGuessesTheGeneration) {
    // Both generations are run so that neither one's application-key encryption goes ahead on an
    // unanswered tag query.
    for (int generation : {5, 4}) {
        SCOPED_TRACE(generation);
        drv::reset_driver_state();
        cfg().driver_generation = generation;
        std::array<std::uint8_t, 32> data{}, sealed{}, opened{};
        data.fill(0x61);
        sealed.fill(0x55);
        // Both cipher commands are counted together, so a request of either kind would show.
        const auto ciphers = [&] {
            return drv->requests(sim::QRVSEC_BC_CIPHER) + drv->requests(sim::QRVSEC_CRYPTO_OPERATION);
        };
        const auto before = ciphers();
        drv->fail_command(sim::QRVSEC_GET_DATA_BY_TAG, sim::Fault::status(0x8080));
        EXPECT_EQ(0x8080u, drv::encrypt_with_application_key(data.data(), 32, sealed.data(), 32));
        // The failed call leaves the output zeroed rather than holding the 0x55 fill or a partial
        // result.
        EXPECT_EQ(std::string(32, '\0'), std::string(sealed.begin(), sealed.end()));
        EXPECT_EQ(before, ciphers());

        ASSERT_EQ(0u, drv::encrypt_with_application_key(data.data(), 32, sealed.data(), 32));
        // Clearing the driver state before decrypting makes the decrypt learn the generation
        // afresh.
        drv::reset_driver_state();  // a later process reads it back
        ASSERT_EQ(0u, drv::decrypt_with_application_key(sealed.data(), 32, opened.data(), 32));
        EXPECT_EQ(data, opened);
    }
}

}  // namespace
}  // namespace driver_test
