// The person at the simulated reader: another token goes in and the logon token comes back
// unchanged, the driver tells them apart where it carries the token, and a removal waits for the
// request it was given.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "platform/host/machine.h"
#include "reader/token_holder.h"
#include "secdrv/secdrv_config.h"
#include "secdrv/secdrv_sim.h"
#include "util/bytes.h"

namespace {

using namespace dvx::sim::reader;
namespace secdrv = dvx::sim::secdrv;

// Each test runs twice. The parameter false makes the reader its own device, and true makes the
// driver carry its token commands; through_driver() reads the parameter.
class TokenHolderTest : public ::testing::TestWithParam<bool> {
protected:
    TokenHolderTest() {
        dvx::host::install_machine();
        ReaderConfig config = demo_reader();
        // The logon token's password, which the swap test expects back once the stranger is taken
        // out.
        config.card.password_block = password_value("Secret12");
        auto driver_config = secdrv::demo_config(through_driver() ? "Bastion" : "E-Tessera");
        share_keys(config, driver_config);
        // Bit 0 set at the start, which the tests read as a token in the reader.
        driver_config.card_status = 1;
        driver = secdrv::install(std::move(driver_config));
        // Through the driver, the reader gets no device names and is reached only by
        // route_through_driver. Otherwise it shows up as reader_device_name.
        reader = install(std::move(config), through_driver() ? std::vector<std::string>{}
                                                             : std::vector<std::string>{reader_device_name});
        if (through_driver()) route_through_driver(*reader, *driver);
        holder = std::make_unique<TokenHolder>(reader, driver.get(), through_driver());
    }
    ~TokenHolderTest() override {
        // The holder goes first, while the machine it was built on still exists.
        holder.reset();
        dvx::host::uninstall_machine();
    }
    bool through_driver() const { return GetParam(); }
    bool serial_halves_equal() const {
        const auto& serial = driver->config().serial_number;
        // True when the serial number's first 8 bytes equal its next 8.
        return std::equal(serial.begin(), serial.begin() + 8, serial.begin() + 8);
    }

    std::shared_ptr<secdrv::SecurityDriver> driver;
    std::shared_ptr<ReaderSim> reader;
    std::unique_ptr<TokenHolder> holder;
};

TEST_P(TokenHolderTest, AnotherTokenIsAStrangerAndTheLogonTokenComesBackAsItWas) {
    // Copied before the swap, since reader->config() shows whichever token is in.
    const CardConfig logon = reader->config().card;
    ASSERT_TRUE(serial_halves_equal());

    holder->move_now(CardAction::swap);
    EXPECT_TRUE(holder->stranger_in());
    EXPECT_EQ(password_value("stranger"), reader->config().card.password_block);
    EXPECT_NE(*logon.dfs[0].keys, *reader->config().card.dfs[0].keys);
    EXPECT_EQ(logon.password_block, holder->logon_card().password_block);
    // The driver's serial halves differ only on the driver route and stay equal on the reader's
    // own route.
    EXPECT_EQ(through_driver(), !serial_halves_equal());
    EXPECT_TRUE(reader->config().card_present);
    EXPECT_EQ(1u, driver->config().card_status & 1u);

    holder->move_now(CardAction::remove);
    EXPECT_FALSE(reader->config().card_present);
    EXPECT_EQ(0u, driver->config().card_status & 1u);

    // Putting the token back restores the logon token: its password, its DF keys and the serial
    // all match the copy.
    holder->move_now(CardAction::insert);
    EXPECT_FALSE(holder->stranger_in());
    EXPECT_EQ(logon.password_block, reader->config().card.password_block);
    EXPECT_EQ(*logon.dfs[0].keys, *reader->config().card.dfs[0].keys);
    EXPECT_TRUE(serial_halves_equal());
    EXPECT_EQ(1u, driver->config().card_status & 1u);
}

// Names the instances OwnReader and ThroughDriver instead of 0 and 1.
INSTANTIATE_TEST_SUITE_P(Routes, TokenHolderTest, ::testing::Values(false, true),
                         [](const auto& route) { return route.param ? "ThroughDriver" : "OwnReader"; });

// On a reader of its own the N-th request from now finds the card gone, the ones before it not.
TEST(TokenHolderRequests, RemovalWaitsForTheRequestItWasGiven) {
    dvx::host::install_machine();
    auto reader = install(demo_reader());
    TokenHolder holder(reader, nullptr, false);
    std::uint32_t error = 0;
    auto connection = dvx::host::machine().find_device(reader_device_name)->open(&error);
    ASSERT_TRUE(connection);
    std::array<std::uint8_t, frame_size> frame{};
    // Each request puts the function code at byte 0 and the reader id at byte 8, and reads the
    // reply word from byte 12, all little-endian.
    const auto ask = [&](std::uint32_t function) {
        frame.fill(0);
        dvx::util::store_le32(frame.data(), function);
        dvx::util::store_le32(frame.data() + 8, reader->config().reader_id);
        EXPECT_TRUE(connection->control(control_code, frame, &error));
        return dvx::util::load_le32(frame.data() + 12);
    };
    ask(2);  // select the reader: request 1
    // Counting from this call, the first request still sees the card and the second finds it gone.
    holder.remove_before_request(2);
    EXPECT_NE(0u, ask(6));  // request 2: the card is in
    EXPECT_EQ(0u, ask(6));  // request 3: pulled out just before it
    EXPECT_FALSE(reader->config().card_present);
    // The connection closes before the machine that provides the device goes away.
    connection.reset();
    dvx::host::uninstall_machine();
}

}  // namespace
