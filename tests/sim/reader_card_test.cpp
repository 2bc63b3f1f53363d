// The simulated reader and card on their own: the card checks what a real one would (single-use
// challenges, the authentication MAC, the session key, secure-messaging padding, the password
// retry counter) and the reader its lock, power and slot.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "platform/device.h"
#include "platform/host/machine.h"
#include "reader/card.h"
#include "reader/card_crypto.h"
#include "reader/reader_sim.h"
#include "util/bytes.h"

namespace {

using namespace dvx::sim::reader;
using Bytes = std::vector<std::uint8_t>;

// Name of the DF that select_sso_df selects.
const Bytes sso_df_name{0xD2, 0x76, 0x00, 0x00, 0x79, 0xCE, 0x00, 0x07};

class CardTest : public ::testing::Test {
protected:
    // card is built from config.card. config is declared first, so it is constructed before card
    // reads it. The card's writes show up in config.card, as the protected-write test checks.
    CardTest() : config(demo_reader()), card(config.card) {}

    Response send(std::uint8_t cla, std::uint8_t ins, std::uint8_t p1, std::uint8_t p2, const Bytes& data,
                  std::uint8_t le = 0) {
        // Command fields go in as class, instruction, P1, P2, Le, then data.
        return card.process(Command{cla, ins, p1, p2, le, data});
    }
    // n is a zero-based index into the first DF's keys, so key(2) is the one the comment below
    // calls key 3.
    const Key24& key(int n) { return (*config.card.dfs[0].keys)[static_cast<std::size_t>(n)]; }
    // The answer to a challenge is the retail MAC of that challenge, under key(1) by default.
    Bytes authenticate_mac(const Bytes& challenge, int key_index = 1) {
        std::array<std::uint8_t, 8> mac{};
        EXPECT_TRUE(crypto::retail_mac(key(key_index), challenge, &mac));
        return Bytes(mac.begin(), mac.end());
    }
    // GET CHALLENGE asking for 16 bytes.
    Bytes challenge() { return send(0x00, 0x84, 0, 0, {}, 16).data; }
    void select_sso_df() { ASSERT_EQ(sw_ok, send(0x00, 0xA4, 0x04, 0x0C, sso_df_name).sw); }
    // Selects the DF and answers a fresh challenge with its MAC, after which the card reports
    // authenticated.
    void authenticate() {
        select_sso_df();
        ASSERT_EQ(sw_ok, send(0x00, 0x82, 0x00, 0x91, authenticate_mac(challenge())).sw);
    }
    // CHANGE REFERENCE DATA for OS byte 4 with the block encrypted under key 3.
    Response send_session_key(const Bytes& session_key, std::uint8_t marker = 0x80) {
        // The block is the key, the marker and zero fill to 16 bytes; for an 8-byte key, 8 + 1 + 7
        // = 16. It is DES-CBC encrypted with the first 8 bytes of key(2), then wrapped as tag 0x86
        // with length 0x11, which is one padding-indicator byte 0x01 plus 16 cryptogram bytes.
        Bytes block = session_key;
        block.push_back(marker);
        block.resize(16, 0);
        Bytes cryptogram;
        EXPECT_TRUE(crypto::des_cbc(true, std::span<const std::uint8_t>(key(2).data(), 8), block, &cryptogram));
        Bytes data{0x86, 0x11, 0x01};
        data.insert(data.end(), cryptogram.begin(), cryptogram.end());
        return send(0x0C, 0x24, 0x21, 0x92, data);
    }

    ReaderConfig config;
    Card card;
};

TEST_F(CardTest, ChallengeIsSingleUseAndTheMacIsChecked) {
    select_sso_df();
    const Bytes c = challenge();
    ASSERT_EQ(16u, c.size());
    Bytes wrong = authenticate_mac(c);
    // One flipped MAC bit fails verification and uses up the challenge. The correct MAC for that
    // same challenge is then refused, and only a new challenge authenticates.
    wrong[3] ^= 0x40;
    EXPECT_EQ(sw_verification_failed, send(0x00, 0x82, 0x00, 0x91, wrong).sw);
    EXPECT_EQ(sw_conditions_not_satisfied, send(0x00, 0x82, 0x00, 0x91, authenticate_mac(c)).sw);  // replay
    EXPECT_FALSE(card.authenticated());
    EXPECT_EQ(sw_ok, send(0x00, 0x82, 0x00, 0x91, authenticate_mac(challenge())).sw);
    EXPECT_TRUE(card.authenticated());
}

TEST_F(CardTest, SessionKeyNeedsAuthenticationAndProtectedAccessNeedsTheKey) {
    select_sso_df();
    // Before authentication the session key is refused, and file CE1A can be read neither in plain
    // nor with secure messaging.
    EXPECT_EQ(sw_security_not_satisfied, send_session_key(Bytes(8, 0x11)).sw);
    ASSERT_EQ(sw_ok, send(0x00, 0xA4, 0x02, 0x0C, {0xCE, 0x1A}).sw);
    EXPECT_EQ(sw_security_not_satisfied, send(0x00, 0xB0, 0, 0, {}, 16).sw);  // never in plain
    EXPECT_EQ(sw_security_not_satisfied, send(0x08, 0xB0, 0, 0, {0x96, 0x01, 0x10}, 0x1D).sw);
    authenticate();
    EXPECT_EQ(sw_wrong_data, send_session_key(Bytes(8, 0x11), 0x00).sw);  // no 80 marker
    ASSERT_EQ(sw_ok, send_session_key(Bytes(8, 0x11)).sw);
    ASSERT_EQ(sw_ok, send(0x00, 0xA4, 0x02, 0x0C, {0xCE, 0x1A}).sw);
    // 0x96 0x01 0x10 asks for 16 bytes. The answer starts 0x87 0x19 0x01, where 25 = 1 indicator
    // byte + 24 cryptogram bytes. Those decrypt under the session key to 16 data bytes, the 0x80
    // marker at index 16 and zero fill.
    const Response r = send(0x08, 0xB0, 0, 0, {0x96, 0x01, 0x10}, 0x1D);
    ASSERT_EQ(sw_ok, r.sw);
    EXPECT_EQ((Bytes{0x87, 0x19, 0x01}), Bytes(r.data.begin(), r.data.begin() + 3));
    Bytes plain;
    ASSERT_TRUE(crypto::des_cbc(false, Bytes(8, 0x11), Bytes(r.data.begin() + 3, r.data.end()), &plain));
    EXPECT_EQ(0x80, plain[16]);
    card.reset();  // a power cycle forgets the key
    EXPECT_FALSE(card.has_session_key());
}

TEST_F(CardTest, ProtectedReadTakesOnlyTheWantedLengthPlusThirteenAsLe) {
    authenticate();
    ASSERT_EQ(sw_ok, send_session_key(Bytes(8, 0x11)).sw);
    ASSERT_EQ(sw_ok, send(0x00, 0xA4, 0x02, 0x0C, {0xCE, 0x1A}).sw);
    struct Case {
        std::uint8_t wanted, le;
        std::uint16_t sw;
    };
    // Le must be exactly wanted + 13. So 0x10 + 13 = 0x1D and 0x79 + 13 = 0x86 pass, while 0x8D or
    // 0x00 for 16 wanted bytes get 0x6C1D, which is 0x6C followed by the correct Le. 0xF8 + 13 =
    // 261 cannot fit one byte, so that read gets wrong length. Data comes back only with sw_ok.
    for (const Case& c : {Case{0x10, 0x1D, sw_ok}, Case{0x10, 0x8D, 0x6C1D}, Case{0x10, 0x00, 0x6C1D},
                          Case{0x80, 0x8D, sw_ok}, Case{0x79, 0x8D, 0x6C86}, Case{0x79, 0x86, sw_ok},
                          Case{0xF8, 0x05, sw_wrong_length}}) {
        SCOPED_TRACE(c.wanted);
        const Response r = send(0x08, 0xB0, 0, 0, {0x96, 0x01, c.wanted}, c.le);
        EXPECT_EQ(c.sw, r.sw);
        EXPECT_EQ(c.sw == sw_ok, !r.data.empty());
    }
}

TEST_F(CardTest, ProtectedWriteWithBadPaddingIsRefused) {
    authenticate();
    ASSERT_EQ(sw_ok, send_session_key(Bytes(8, 0x22)).sw);
    ASSERT_EQ(sw_ok, send(0x00, 0xA4, 0x02, 0x0C, {0xCE, 0x1A}).sw);
    // Encrypts the plaintext under the session key and sends it with UPDATE BINARY as tag 0x87,
    // length cryptogram + 1, padding indicator 0x01.
    auto write = [&](Bytes plain) {
        Bytes cryptogram;
        EXPECT_TRUE(crypto::des_cbc(true, Bytes(8, 0x22), plain, &cryptogram));
        Bytes data{0x87, static_cast<std::uint8_t>(cryptogram.size() + 1), 0x01};
        data.insert(data.end(), cryptogram.begin(), cryptogram.end());
        return send(0x08, 0xD6, 0, 0, data).sw;
    };
    // The marked block writes its three data bytes to the start of file CE1A in the first DF.
    EXPECT_EQ(sw_sm_data_incorrect, write(Bytes(8, 0x33)));  // no padding at all
    EXPECT_EQ(sw_ok, write({1, 2, 3, 0x80, 0, 0, 0, 0}));
    EXPECT_EQ((Bytes{1, 2, 3}), Bytes(config.card.dfs[0].files[0xCE1A].content.begin(),
                                      config.card.dfs[0].files[0xCE1A].content.begin() + 3));
}

TEST_F(CardTest, WrongPasswordsLockTheCard) {
    Bytes right(config.card.password_block.begin(), config.card.password_block.end());
    Bytes wrong = right;
    wrong[0] ^= 1;
    // A correct password resets the retry counter. After that, two wrong tries fail and the third
    // blocks, and once blocked even the correct password is refused.
    EXPECT_EQ(sw_verification_failed, send(0x00, 0x20, 0x00, 0x91, wrong).sw);
    EXPECT_EQ(sw_ok, send(0x00, 0x20, 0x00, 0x91, right).sw);  // resets the counter
    EXPECT_EQ(sw_verification_failed, send(0x00, 0x20, 0x00, 0x91, wrong).sw);
    EXPECT_EQ(sw_verification_failed, send(0x00, 0x20, 0x00, 0x91, wrong).sw);
    EXPECT_EQ(sw_blocked, send(0x00, 0x20, 0x00, 0x91, wrong).sw);
    EXPECT_EQ(sw_blocked, send(0x00, 0x20, 0x00, 0x91, right).sw);
}

// The reader through the device port, frames built by hand.
class ReaderTest : public ::testing::Test {
protected:
    // Installs the host machine and the demo reader before each test; TearDown uninstalls the
    // machine.
    void SetUp() override {
        dvx::host::install_machine();
        rdr = install(demo_reader());
    }
    void TearDown() override { dvx::host::uninstall_machine(); }

    // The frame carries the function at offset 0, the id at 8 and word12 at 12; the reader's
    // status comes back at 4. 0xDEAD is returned when device_control itself fails, so it can be
    // told apart from a reader status. The answered frame's id and word12 are kept in last_id and
    // last_word12.
    std::uint32_t call(dvx::platform::Handle h, std::uint32_t function, std::uint32_t id, std::uint32_t word12 = 0) {
        std::array<std::uint8_t, frame_size> f{};
        dvx::util::store_le32(f.data(), function);
        dvx::util::store_le32(f.data() + 8, id);
        dvx::util::store_le32(f.data() + 12, word12);
        if (!dvx::platform::device_control(h, control_code, f)) return 0xDEAD;
        last_id = dvx::util::load_le32(f.data() + 8);
        last_word12 = dvx::util::load_le32(f.data() + 12);
        return dvx::util::load_le32(f.data() + 4);
    }
    dvx::platform::Handle open_selected(std::uint32_t* id) {
        const auto h = dvx::platform::device_open(reader_device_name);
        // Function 2 with id 0 must succeed, and the id it returns is what later calls on this
        // handle pass.
        EXPECT_EQ(0u, call(h, 2, 0));
        *id = last_id;
        return h;
    }

    std::shared_ptr<ReaderSim> rdr;
    std::uint32_t last_id = 0, last_word12 = 0;
};

TEST_F(ReaderTest, OneLockHolderPowerAndSlot) {
    std::uint32_t id = 0, other_id = 0;
    const auto a = open_selected(&id), b = open_selected(&other_id);
    // Function 4 with a wrong id reports reader not found. With the right id it succeeds for a,
    // after which b is locked out. Function 9 answers not powered until function 7 has run, after
    // which the reader reports powered.
    EXPECT_EQ(status_reader_not_found, call(a, 4, id + 1));
    EXPECT_EQ(0u, call(a, 4, id));
    EXPECT_EQ(status_locked, call(b, 4, other_id));
    EXPECT_EQ(status_not_powered, call(a, 9, id));
    EXPECT_EQ(0u, call(a, 7, id));
    EXPECT_TRUE(rdr->powered());
    EXPECT_EQ(0u, call(b, 6, other_id));
    // word12 from function 6 is 2 while the card is in and 0 after remove_card; function 9 then
    // reports no card.
    EXPECT_EQ(2u, last_word12);
    rdr->remove_card();
    EXPECT_EQ(0u, call(b, 6, other_id));
    EXPECT_EQ(0u, last_word12);
    EXPECT_EQ(status_no_card, call(a, 9, id));
    dvx::platform::device_close(a);  // closing reclaims the lock and the selection
    EXPECT_FALSE(rdr->lock_held());
    // Closing a reclaims two things, after which b can take function 4.
    EXPECT_EQ(2u, rdr->reclaimed_at_close());
    EXPECT_EQ(0u, call(b, 4, other_id));
    dvx::platform::device_close(b);
}

TEST_F(ReaderTest, FaultsHitTheirRequest) {
    std::uint32_t id = 0;
    const auto h = open_selected(&id);
    // The request fault targets the second request from now, so the function 4 call succeeds and
    // the function 5 call gets reader status 12. The function 7 fault makes device_control fail
    // with error 31, which call returns as 0xDEAD. Both faults are used up, leaving none pending,
    // and the last log entry is marked injected.
    rdr->fail_request(rdr->request_count() + 2, Fault::reader_status(12));
    rdr->fail_function(7, Fault::windows_error(31));
    EXPECT_EQ(0u, call(h, 4, id));
    EXPECT_EQ(12u, call(h, 5, id));
    EXPECT_EQ(0xDEADu, call(h, 7, id));
    EXPECT_EQ(31u, dvx::platform::last_error());
    EXPECT_EQ(0u, rdr->pending_faults());
    EXPECT_TRUE(rdr->log().back().injected);
    dvx::platform::device_close(h);
}

}  // namespace
