// Every driver request of the logon, unlock and change flows fails in turn: nothing crashes, no
// handle or process id is left behind, the SSO data still reads under the right key with every
// account remembered before, and the stored credential is either whole or absent. Also counts
// the driver requests each flow needs.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

#include "logon/logon_ui.h"
#include "driver/transport/driver_state.h"
#include "logon/stored_credential.h"
#include "util/wipe.h"
#include "tile_fixture.h"

namespace tile_test {
namespace {

constexpr std::uint32_t sync_policy = 1u << 25;

int right_dorvanix_password(char* buffer, std::uint32_t* size) {
    std::strncpy(buffer, "Secret12", *size - 1);
    *size = 9;
    return dvx::logon::prompt_ok;
}

class FaultTest : public TileTest {
protected:
    void prepare() {
        drv->config().policy_word1 |= sync_policy;
        dvx::logon::logon_ui().prompt_dorvanix_password = right_dorvanix_password;
        dvx::host::machine().set_session_user(u"alice", u"PC1");
        remember(u"bob", u"Bob-pass1", u"CORP");
        remember(u"alice", u"Win-pass1");
        ASSERT_EQ(0u, dvx::logon::save_credential(u"alice", u"Win-pass1", u""));
        // The flow learns the driver and reads the store as a process that has not asked yet.
        dvx::driver::reset_driver_state();
        dvx::sso::clear_sso_cache();
        drv->clear_log();
    }
    bool released_refused_ = false;
    void TearDown() override {
        dvx::logon::reset_logon_ui();
        TileTest::TearDown();
    }
    void finish(NTSTATUS status) {
        {
            Serialized s;
            serialize(s);
        }
        tile->ReportResult(status, 0, nullptr, nullptr);
    }
public:
    void logon_flow() {
        if (!offer_if_served(CPUS_LOGON)) return;
        select();
        type(3, u"alice");
        type(4, u"Windows9");
        finish(0);
    }
    void unlock_flow() {
        if (!offer_if_served(CPUS_UNLOCK_WORKSTATION)) return;
        select();
        type(4, u"Secret12");
        finish(0);
    }
    void change_flow() {
        if (!offer_if_served(CPUS_CHANGE_PASSWORD)) return;
        type(3, u"alice");
        type(4, u"Win-pass1");
        type(5, u"Windows9");
        type(6, u"Windows9");
        finish(0);
    }

protected:
    // As a fresh process reads them: the store loads and parses with both accounts remembered
    // before the flow, and the stored credential loads whole or not at all.
    void check_nothing_half_written() {
        std::vector<std::uint8_t> blob(dvx::sso::sso_blob_size);
        EXPECT_EQ(0u, dvx::sso::load_sso_data(blob.data(), dvx::sso::sso_blob_size));
        std::uint32_t index = 0;
        EXPECT_EQ(1, dvx::sso::parse_sso_blob(blob.data(), dvx::sso::sso_blob_size, u"", &index));
        std::uint32_t length = 0;
        for (const char16_t* name : {u"alice", u"CORP\\bob"})
            EXPECT_NE(dvx::sso::sso_not_found, dvx::sso::find_sso_account(blob.data(), dvx::sso::sso_blob_size, name,
                                                                          &length))
                << dvx::host::to_utf8(name);
        dvx::util::secure_wipe(blob.data(), blob.size());
        char16_t user[512] = {}, password[256] = {}, domain[256] = {};
        if (!dvx::logon::load_credential(user, sizeof user, password, sizeof password, domain, sizeof domain)) {
            EXPECT_EQ(0, user[0] | password[0] | domain[0]);
        } else {
            EXPECT_STREQ("alice", dvx::host::to_utf8(user).c_str());
        }
        dvx::module::reset_process_state();
    }
    void check_no_leaks() {
        if (tile) tile->Release();
        tile = nullptr;
        dvx::module::reset_process_state();
        EXPECT_EQ(0u, drv->open_handles());
        EXPECT_EQ(0u, drv->live_pids());
        if (!released_refused_) {
            EXPECT_EQ(0u, drv->reclaimed_at_close());
        }
    }

    // The flow's request count without faults, then one run per request with that one failing.
    std::uint64_t each_request_fails(void (FaultTest::*flow)(), sim::Fault fault) {
        prepare();
        const std::uint64_t base = drv->request_count();
        (this->*flow)();
        const std::uint64_t count = drv->request_count() - base;
        std::vector<std::uint32_t> commands;
        for (const auto& entry : drv->log()) commands.push_back(entry.command);
        check_no_leaks();
        for (std::uint64_t n = 1; n <= count; ++n) {
            TearDown();
            SetUp();
            prepare();
            const std::uint64_t at = drv->request_count() + n;
            drv->fail_request(at, fault);
            (this->*flow)();
            drv->clear_faults();  // a fault the flow never reached must not hit the checks
            const auto& log = drv->log();
            const auto hit = std::find_if(log.begin(), log.end(), [&](const auto& e) { return e.number == at; });
            const std::uint32_t command = hit == log.end() ? 0 : hit->command;
            SCOPED_TRACE("request " + std::to_string(n) + " command " + std::to_string(command));
            // A refused release (of an id, a context, a lock, a disk) leaves the item for the close
            // to reclaim; nothing else may.
            released_refused_ = command == sim::QRVSEC_RELEASE_PROCESS_ID || command == sim::QRVSEC_BC_DELETE_CONTEXT ||
                                command == sim::QRVSEC_EC_DELETE_CONTEXT ||
                                command == sim::QRVSEC_RELEASE_BOOT_DATA_LOCK || command == sim::QRVSEC_CLOSE_DISK ||
                                command == sim::QRVSEC_RELEASE_PROTECTED_SECTORS;
            check_no_leaks();
            check_nothing_half_written();
        }
        return count;
    }
};

// The result handling reads the store again; when that read fails, the accounts it could not
// read are not replaced by a store that holds only the account just used.
TEST_F(FaultTest, AStoreThatCouldNotBeReadIsNotReplaced) {
    prepare();
    ASSERT_TRUE(offer_if_served(CPUS_LOGON));
    select();
    type(3, u"alice");
    type(4, u"Windows9");
    {
        Serialized s;
        serialize(s);
    }
    dvx::sso::clear_sso_cache();
    drv->fail_command(sim::QRVSEC_BC_CIPHER, sim::Fault::status(0x8094));
    tile->ReportResult(0, 0, nullptr, nullptr);
    EXPECT_TRUE(log_has("SSO data is not saved: the stored accounts could not be read"));
    check_no_leaks();
    check_nothing_half_written();
}

TEST_F(FaultTest, LogonFlow) {
    const auto n = each_request_fails(&FaultTest::logon_flow, sim::Fault::status(0x8094));
    RecordProperty("driver_requests", static_cast<int>(n));
    std::printf("logon flow: %llu driver requests\n", static_cast<unsigned long long>(n));
    each_request_fails(&FaultTest::logon_flow, sim::Fault::windows_error(31));
}

TEST_F(FaultTest, UnlockFlow) {
    const auto n = each_request_fails(&FaultTest::unlock_flow, sim::Fault::status(0x8094));
    std::printf("unlock flow: %llu driver requests\n", static_cast<unsigned long long>(n));
    each_request_fails(&FaultTest::unlock_flow, sim::Fault::windows_error(31));
}

TEST_F(FaultTest, ChangeFlow) {
    const auto n = each_request_fails(&FaultTest::change_flow, sim::Fault::status(0x8094));
    std::printf("change flow: %llu driver requests\n", static_cast<unsigned long long>(n));
    each_request_fails(&FaultTest::change_flow, sim::Fault::windows_error(31));
}

}  // namespace
}  // namespace tile_test
