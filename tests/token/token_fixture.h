// A fresh host machine per test with the simulated security driver of an edition and the
// simulated reader with the demo card (keys shared with the driver), the token layer's and the
// last-error text's state cleared, and the checks that a card session left nothing behind.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "diag/error_text.h"
#include "diag/log.h"
#include "driver/transport/driver_state.h"
#include "platform/host/machine.h"
#include "reader/reader_sim.h"
#include "secdrv/secdrv_sim.h"
#include "token/card_status.h"
#include "token/token_state.h"

namespace token_test {

namespace secdrv = dvx::sim::secdrv;
namespace reader = dvx::sim::reader;
using Bytes = std::vector<std::uint8_t>;

class TokenTest : public ::testing::Test {
protected:
    void SetUp() override { install(edition(), reader::demo_reader()); }
    void TearDown() override {
        dvx::driver::reset_driver_state();
        dvx::token::reset_token_state();
        dvx::diag::clear_error_text();
        dvx::host::uninstall_machine();
    }
    virtual std::string edition() const { return "E-Tessera"; }

    // A new machine with the driver of `name` and a reader holding `card`. On "Bastion" and
    // "Roamer" the reader is reachable only through the driver.
    void install(const std::string& name, reader::ReaderConfig card) {
        dvx::driver::reset_driver_state();
        dvx::token::reset_token_state();
        dvx::host::install_machine();
        dvx::diag::log_reset();
        dvx::diag::clear_error_text();
        secdrv::Config config = secdrv::demo_config(name);
        reader::share_keys(card, config);
        drv = secdrv::install(std::move(config));
        const bool via_driver = name == "Bastion" || name == "Roamer";
        rdr = reader::install(std::move(card), via_driver ? std::vector<std::string>{}
                                                          : std::vector<std::string>{reader::reader_device_name});
        if (via_driver) reader::route_through_driver(*rdr, *drv);
    }

    std::string error_text() const { return dvx::diag::error_text(); }
    // The module's log as it stands (debug lines only when the machine asks for them).
    std::string log_text() const {
        std::ifstream in(dvx::host::machine().host_path(dvx::diag::log_file_path()), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    bool log_has(const std::string& text) const { return log_text().find(text) != std::string::npos; }
    std::int32_t status_code() const { return dvx::token::current_card_status_code(); }

    // Nothing of a card session may outlive it.
    void expect_session_cleaned_up(bool power_down_failed = false, bool unlock_failed = false) {
        EXPECT_FALSE(rdr->lock_held());
        if (!power_down_failed) {
            EXPECT_FALSE(rdr->powered());
        }
        EXPECT_EQ(0u, rdr->open_handles());
        if (!unlock_failed) {
            EXPECT_EQ(0u, rdr->reclaimed_at_close());
        }
        EXPECT_EQ(0u, drv->open_handles());
        EXPECT_EQ(0u, drv->live_pids());
        EXPECT_EQ(0u, drv->reclaimed_at_close());
        EXPECT_EQ(0u, dvx::host::open_device_handles());
    }

    // The card commands (function 9) in the reader's log, as INS bytes.
    std::vector<std::uint8_t> instructions() const {
        std::vector<std::uint8_t> out;
        for (const auto& e : rdr->log())
            if (e.function == 9) out.push_back(e.ins);
        return out;
    }

    std::shared_ptr<secdrv::SecurityDriver> drv;
    std::shared_ptr<reader::ReaderSim> rdr;
};

}  // namespace token_test
