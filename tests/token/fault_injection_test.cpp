// A fault at each request of each card operation in turn (reader status, status word, failed
// DeviceIoControl, card pulled out): whatever fails, the reader ends unlocked and powered down,
// every device handle and the registered driver handle are closed, no process id stays live, and
// the card status reports the first failure.
#include <array>
#include <functional>

#include "token/card_objects.h"
#include "token/reader_channel.h"
#include "token_fixture.h"

namespace token_test {
namespace {

using namespace dvx::token;
namespace platform = dvx::platform;

struct Operation {
    const char* name;
    std::function<bool()> run;
};

bool load() {
    std::array<std::uint8_t, token_sso_area_size> buffer{};
    std::int32_t length = static_cast<std::int32_t>(buffer.size());
    return load_sso_file(buffer, &length, nullptr);
}

bool store() {
    std::array<std::uint8_t, token_sso_area_size> area{};
    area[0] = 1;
    area[700] = 0x77;
    return store_sso_file(area);
}

bool reauthentication_mode() {
    platform::Handle h = platform::invalid_handle;
    std::uint32_t id = 0, mode = 0;
    if (!open_card_reader(&h)) return false;
    bool ok = select_card_reader(h, 0, &id) && read_reauthentication_mode(h, id, &mode);
    ok = unselect_card_reader(h, id) && ok;
    return close_card_reader(h) && ok;
}

bool serial_number() {
    std::array<std::uint8_t, serial_number_size> serial{};
    return get_card_serial_number(serial);
}

bool presence() {
    bool present = false;
    return get_card_presence(&present);
}

struct Injected {
    const char* name;
    reader::Fault fault;
    std::int32_t code;      // the card status code a failure must report
    const char* text;       // part of the error text, or null
};

const Injected faults[] = {
    {"reader status", reader::Fault::reader_status(11), 11, "A reader detected malfunction of the inserted e-tessera."},
    {"status word", reader::Fault::status_word(0x6F00), 0x6F00, nullptr},
    {"DeviceIoControl", reader::Fault::windows_error(31), 31, nullptr},
    {"card removed", reader::Fault::card_removed(), 8, nullptr},
};

class FaultInjectionTest : public TokenTest, public ::testing::WithParamInterface<Operation> {};

TEST_P(FaultInjectionTest, EveryRequestFailingInTurnCleansUpAndReportsTheFirstFailure) {
    const Operation& op = GetParam();
    ASSERT_TRUE(op.run()) << error_text();
    const std::vector<reader::LogEntry> clean = rdr->log();
    ASSERT_FALSE(clean.empty());
    for (const Injected& f : faults) {
        for (std::size_t k = 1; k <= clean.size(); ++k) {
            SCOPED_TRACE(std::string(op.name) + ", " + f.name + " at request " + std::to_string(k));
            install("E-Tessera", reader::demo_reader());
            rdr->fail_request(k, f.fault);
            const bool ok = op.run();
            const std::uint32_t function = clean[k - 1].function;
            const bool hit = f.fault.kind != reader::Fault::Kind::card_removed;
            // A power down that failed leaves the card powered; an unlock or unselect that failed
            // leaves the lock or the selection for the close to reclaim.
            expect_session_cleaned_up(hit && function == 8, hit && (function == 5 || function == 3));
            if (ok) continue;
            EXPECT_EQ(f.code, status_code());
            EXPECT_NE("", error_text());
            if (f.text) {
                EXPECT_NE(std::string::npos, error_text().find(f.text)) << error_text();
            }
        }
    }
}

TEST_P(FaultInjectionTest, MissingReaderDeviceFailsWithTheOpenError) {
    dvx::host::machine().register_device(reader::tfm_reader_device_name, rdr);  // the last name tried
    rdr->fail_open(1167, true);
    EXPECT_FALSE(GetParam().run());
    EXPECT_EQ(1167, status_code());
    EXPECT_NE(std::string::npos, error_text().find("Unable to access smart card USB driver."));
    expect_session_cleaned_up();
}

TEST_P(FaultInjectionTest, EverySecurityDriverRequestFailingInTurnCleansUp) {
    const Operation& op = GetParam();
    ASSERT_TRUE(op.run()) << error_text();
    const std::vector<secdrv::LogEntry> clean = drv->log();
    for (std::size_t k = 1; k <= clean.size(); ++k) {
        SCOPED_TRACE(std::string(op.name) + ", driver request " + std::to_string(k));
        install("E-Tessera", reader::demo_reader());
        drv->fail_request(k, secdrv::Fault::status(0x8084));
        const bool ok = op.run();
        EXPECT_FALSE(rdr->lock_held());
        EXPECT_FALSE(rdr->powered());
        EXPECT_EQ(0u, rdr->open_handles());
        EXPECT_EQ(0u, drv->open_handles());
        EXPECT_EQ(0u, drv->live_pids());
        // Only a refused release leaves a process id for the close to reclaim.
        if (clean[k - 1].command != secdrv::QRVSEC_RELEASE_PROCESS_ID) {
            EXPECT_EQ(0u, drv->reclaimed_at_close());
        }
        if (!ok) {
            EXPECT_NE("", error_text());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(CardOperations, FaultInjectionTest,
                         ::testing::Values(Operation{"load", load}, Operation{"store", store},
                                           Operation{"reauthentication", reauthentication_mode},
                                           Operation{"serial", serial_number}, Operation{"presence", presence}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace token_test
