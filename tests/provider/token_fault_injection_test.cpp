// The token editions' flows (a logon that adds an account to the token's single sign-on area,
// an unlock proved by the token password, a change of the token password) with a fault at each
// request that reaches the token in turn (reader status, card status word, failed
// DeviceIoControl, the card pulled out) and at each security-driver request: nothing crashes,
// the reader ends unlocked and powered down, no device handle or process id is left, and the
// token's area is the old one (which still loads), the new one whole, or one that every reader
// refuses whole, never a mix.
#include <cstdio>
#include <optional>

#include "logon/dorvanix_password_change.h"
#include "logon/logon_ui.h"
#include "logon/stored_credential.h"
#include "token_tile_fixture.h"

namespace tile_test {
namespace {

using Area = std::vector<std::uint8_t>;

constexpr std::uint8_t refused_count = 0xFF;  // the count byte of an area being written

struct ReaderFault {
    const char* name;
    reader::Fault fault;
};

const ReaderFault reader_faults[] = {
    {"reader status", reader::Fault::reader_status(11)},
    {"status word", reader::Fault::status_word(0x6F00)},
    {"DeviceIoControl", reader::Fault::windows_error(31)},
    {"card pulled out", reader::Fault::card_removed()},
};

std::string hex(const Area& area) {
    std::string out;
    char b[3];
    for (const std::uint8_t c : area) {
        std::snprintf(b, sizeof b, "%02x", c);
        out += b;
    }
    return out;
}

class TokenFaultTest : public TokenTileTest {
protected:
    void prepare() {
        unlock_ready();
        remember(u"alice", u"Win-pass1");
        drv->clear_log();
        rdr->clear_log();
        old_area_ = area();
    }

    // The token's single sign-on area: the card's file on "E-Tessera" and "BIO", the driver's
    // area on "Bastion" and "Roamer".
    Area area() {
        if (through_driver()) return drv->config().sso_area;
        for (const auto& df : rdr->config().card.dfs)
            if (!df.name.empty() && df.name.back() == 0x07)
                if (auto f = df.files.find(0xCE1A); f != df.files.end()) return f->second.content;
        return {};
    }

public:
    void logon_flow() {
        if (!offer_if_served(CPUS_LOGON)) return;
        select();
        type(3, u"CORP\\bob");
        type(4, u"Bob-pass7");
        finish();
    }
    void unlock_flow() {
        if (!offer_if_served(CPUS_UNLOCK_WORKSTATION)) return;
        select();
        type(4, u"Secret12");
        finish();
    }
    void change_flow() { dvx::logon::change_dorvanix_password("Secret12", "Autumn34", 1); }

protected:
    void finish() {
        Serialized s;
        serialize(s);
        if (s.response == CPGSR_RETURN_CREDENTIAL_FINISHED) tile->ReportResult(0, 0, nullptr, nullptr);
    }

    // After the flow: nothing of a card or driver session is left.
    void check_no_leaks(bool power_down_failed) {
        if (tile) tile->Release();
        tile = nullptr;
        dvx::module::reset_process_state();
        EXPECT_FALSE(rdr->lock_held());
        if (!power_down_failed) {
            EXPECT_FALSE(rdr->powered());
        }
        EXPECT_EQ(0u, rdr->open_handles());
        EXPECT_EQ(0u, drv->open_handles());
        EXPECT_EQ(0u, drv->live_pids());
        EXPECT_EQ(0u, dvx::host::open_device_handles());
    }

    // The area is the old one, which loads with its account, or a new one that loads whole, or
    // one marked as being written, which no reader takes.
    void check_area() {
        const Area now = area();
        set_card(true);
        dvx::module::bind_token_layer();
        std::vector<std::uint8_t> blob(dvx::sso::sso_blob_size);
        const std::uint32_t loaded = dvx::sso::load_sso_data(blob.data(), dvx::sso::sso_blob_size);
        if (now == old_area_) {
            EXPECT_EQ(0u, loaded) << log_text();
            std::uint32_t index = 0;
            EXPECT_EQ(1, dvx::sso::parse_sso_blob(blob.data(), dvx::sso::sso_blob_size, u"alice", &index));
            EXPECT_EQ(1u, index);
        } else if (!now.empty() && now[0] == refused_count) {
            // Only a token that left the reader during the write keeps the area from being whole.
            EXPECT_TRUE(token_left_) << "an area refused whole after a fault the token stayed in the reader for";
            EXPECT_NE(0u, loaded);
            ++refused_areas_;
        } else {
            // The areas go with the failure: a new area that does not load is the fault to look at.
            EXPECT_EQ(0u, loaded) << "area now: " << hex(now) << "\nold area: " << hex(old_area_) << "\n"
                                  << log_text();
        }
        dvx::module::reset_process_state();
    }

    // One clean run for the count, then one run per request with a fault at it.
    template <class Inject>
    std::uint64_t sweep(void (TokenFaultTest::*flow)(), bool count_reader, Inject inject) {
        prepare();
        const std::uint64_t r0 = rdr->request_count(), d0 = drv->request_count();
        (this->*flow)();
        const std::uint64_t count = count_reader ? rdr->request_count() - r0 : drv->request_count() - d0;
        check_no_leaks(false);
        for (std::uint64_t n = 1; n <= count; ++n) {
            TearDown();
            SetUp();
            prepare();
            const std::uint64_t at = (count_reader ? rdr->request_count() : drv->request_count()) + n;
            inject(at);
            (this->*flow)();
            rdr->clear_faults();
            drv->clear_faults();
            std::optional<std::uint32_t> function;
            if (count_reader)
                for (const auto& e : rdr->log())
                    if (e.number == at) function = e.function;
            SCOPED_TRACE("request " + std::to_string(n) + (function ? " function " + std::to_string(*function) : ""));
            check_no_leaks(function == 8u);
            check_area();
        }
        return count;
    }

    void sweep_all(void (TokenFaultTest::*flow)(), const char* name) {
        for (const ReaderFault& f : reader_faults) {
            SCOPED_TRACE(std::string(name) + ", " + f.name);
            token_left_ = f.fault.kind == reader::Fault::Kind::card_removed;
            const auto n = sweep(flow, true, [&](std::uint64_t at) { rdr->fail_request(at, f.fault); });
            if (f.fault.kind == reader::Fault::Kind::reader_status)
                std::printf("%s %s: %llu requests reach the token\n", GetParam().c_str(), name,
                            static_cast<unsigned long long>(n));
        }
        {
            SCOPED_TRACE(std::string(name) + (through_driver() ? ", driver: token removed" : ", driver: status"));
            token_left_ = through_driver();
            sweep(flow, false, [&](std::uint64_t at) {
                drv->fail_request(at, through_driver() ? sim::Fault::token_removed() : sim::Fault::status(0x8094));
            });
        }
        {
            SCOPED_TRACE(std::string(name) + ", driver: sub-function status");
            token_left_ = false;
            sweep(flow, false, [&](std::uint64_t at) { drv->fail_request(at, sim::Fault::sub_status(0x8094)); });
        }
        if (refused_areas_)
            std::printf("%s %s: %d faults left an area marked as being written (refused whole)\n",
                        GetParam().c_str(), name, refused_areas_);
    }

    Area old_area_;
    int refused_areas_ = 0;
    bool token_left_ = false;
};

TEST_P(TokenFaultTest, LogonFlow) { sweep_all(&TokenFaultTest::logon_flow, "logon"); }
TEST_P(TokenFaultTest, UnlockFlow) { sweep_all(&TokenFaultTest::unlock_flow, "unlock"); }
TEST_P(TokenFaultTest, ChangeFlow) { sweep_all(&TokenFaultTest::change_flow, "change"); }

std::string edition_name(const ::testing::TestParamInfo<std::string>& p) {
    return p.param == "E-Tessera" ? std::string("ETessera") : p.param;
}

INSTANTIATE_TEST_SUITE_P(Editions, TokenFaultTest, ::testing::Values("E-Tessera", "BIO", "Bastion", "Roamer"),
                         edition_name);

}  // namespace
}  // namespace tile_test
