// The card objects end to end against the simulated card, which checks every MAC and cryptogram
// with OpenSSL: the single sign-on file stored and loaded under secure messaging, a token that
// never stored it, the refusals before the reader is touched, the re-authentication mode, the
// serial number and the presence.
#include <array>
#include <numeric>

#include "platform/types.h"
#include "token/card_commands.h"
#include "token/card_objects.h"
#include "token/card_secret.h"
#include "token/card_session.h"
#include "token/reader_channel.h"
#include "token/secure_messaging.h"
#include "token_fixture.h"

namespace token_test {
namespace {

using namespace dvx::token;
namespace platform = dvx::platform;

using Area = std::array<std::uint8_t, token_sso_area_size>;

// First byte 2 stands for the record count, and store refuses more than 8. The remaining bytes
// count up from 3.
Area sample_area() {
    Area area{};
    std::iota(area.begin(), area.end(), std::uint8_t{3});
    area[0] = 2;  // record count
    return area;
}

class CardObjectsTest : public TokenTest {
protected:
    // The plaintext the simulated card holds for file 0xCE1A after checking each MAC and
    // decrypting.
    const Bytes& card_sso_file() { return reader::find_file(rdr->config().card, 0xCE1A)->content; }
};

// Store and load each open and end their own session. The checks after each call confirm nothing
// stays open between them.
TEST_F(CardObjectsTest, StoredAreaIsWrittenEncryptedAndLoadsBack) {
    const Area area = sample_area();
    ASSERT_TRUE(store_sso_file(area)) << error_text();
    expect_session_cleaned_up();
    EXPECT_EQ(Bytes(area.begin(), area.end()), card_sso_file());  // the card decrypted what it checked
    EXPECT_EQ(8u, rdr->card().protected_writes());  // count 0xFF, 5 x 128 + 120 from offset 1, count
    EXPECT_TRUE(log_has("offset 513 size 128")) << log_text();  // a log line, not a debug line

    // Loading 761 bytes in chunks of at most 128 takes five full reads plus one of 121, so six
    // protected reads.
    Area loaded{};
    std::int32_t length = static_cast<std::int32_t>(loaded.size());
    std::uint32_t file_size = 0;
    ASSERT_TRUE(load_sso_file(loaded, &length, &file_size)) << error_text();
    expect_session_cleaned_up();
    EXPECT_EQ(761, length);
    EXPECT_EQ(761u, file_size);
    EXPECT_EQ(area, loaded);
    EXPECT_EQ(6u, rdr->card().protected_reads());
    EXPECT_EQ(0x9000, status_code());
}

// The read stops at the buffer's 300 bytes, but file_size still reports the card file's full 761.
TEST_F(CardObjectsTest, LoadIntoASmallerBufferReadsOnlyWhatFits) {
    ASSERT_TRUE(store_sso_file(sample_area()));
    std::array<std::uint8_t, 300> small{};
    std::int32_t length = 300;
    std::uint32_t file_size = 0;
    ASSERT_TRUE(load_sso_file(small, &length, &file_size)) << error_text();
    EXPECT_EQ(300, length);
    EXPECT_EQ(761u, file_size);
    EXPECT_EQ(Bytes(card_sso_file().begin(), card_sso_file().begin() + 300), Bytes(small.begin(), small.end()));
}

TEST_F(CardObjectsTest, ProtectedReadOf300BytesAsksFor128And128And44) {
    ASSERT_TRUE(store_sso_file(sample_area()));
    rdr->clear_log();
    std::array<std::uint8_t, 300> buffer{};
    std::int32_t length = 300;
    ASSERT_TRUE(load_sso_file(buffer, &length, nullptr));
    std::vector<std::pair<int, int>> offsets;
    // Function 9 entries with CLA 08 and INS B0 are the protected READ BINARY commands. P1/P2 give
    // the offsets 0, 128 and 256.
    for (const auto& e : rdr->log())
        if (e.function == 9 && e.cla == 0x08 && e.ins == 0xB0) offsets.emplace_back(e.p1, e.p2);
    EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 0}, {0, 128}, {1, 0}}), offsets);
}

TEST_F(CardObjectsTest, TokenThatNeverStoredSsoDataLoadsAsEmpty) {
    // A demo card without the SSO file. Load succeeds with length 0 and zeroes the whole buffer
    // over the 0xEE fill, but store fails because it needs the file.
    install("E-Tessera", reader::demo_reader(false));
    Area buffer{};
    buffer.fill(0xEE);
    std::int32_t length = static_cast<std::int32_t>(buffer.size());
    ASSERT_TRUE(load_sso_file(buffer, &length, nullptr)) << error_text();
    EXPECT_EQ(0, length);
    EXPECT_EQ(0x9000, status_code());
    EXPECT_EQ("", error_text());
    EXPECT_EQ(Area{}, buffer);
    expect_session_cleaned_up();

    EXPECT_FALSE(store_sso_file(sample_area()));  // storing needs the file
    EXPECT_NE(std::string::npos, error_text().find("The selected EF doesn't exist."));
    EXPECT_NE(std::string::npos, error_text().find("Store SSO data failed."));
    expect_session_cleaned_up();
}

// Each refusal is decided from the arguments alone: zero output length, a count of 9 above 8, and
// 762 bytes above 761. Empty data stores as success with nothing sent. The final zero request
// count proves the reader was never used.
TEST_F(CardObjectsTest, RefusalsBeforeTheReaderIsTouched) {
    Area buffer{};
    std::int32_t length = 0;
    EXPECT_FALSE(load_sso_file(buffer, &length, nullptr));
    EXPECT_EQ(0, error_text().rfind("Load SSO data output length must not be 0.", 0));
    Area nine = sample_area();
    nine[0] = 9;
    EXPECT_FALSE(store_sso_file(nine));
    EXPECT_EQ("The number of data (9) was exceeding the maximum capacity (8).", error_text());
    const Bytes too_long(762, 1);
    EXPECT_FALSE(store_sso_file(too_long));
    EXPECT_EQ("Single Sign On data size is too big (762 Bytes). Max size : 761 Bytes", error_text());
    EXPECT_TRUE(store_sso_file(std::span<const std::uint8_t>{}));
    EXPECT_EQ(0u, rdr->request_count());
}

TEST_F(CardObjectsTest, ForeignKeysFailTheExternalAuthentication) {
    drv->config().keys_by_tag[tag_sso_area_keys][1][0] ^= 0x80;  // key 2 no longer the card's (not a parity bit)
    Area buffer{};
    std::int32_t length = static_cast<std::int32_t>(buffer.size());
    EXPECT_FALSE(load_sso_file(buffer, &length, nullptr));
    EXPECT_NE(std::string::npos,
              error_text().find("Please ensure that you have used the same smart card as the one that you used for "
                                "Dorvanix logon."));
    // The card refuses authentication with 6300 and stays unauthenticated, and the session is
    // still torn down.
    EXPECT_EQ(0x6300, status_code());
    EXPECT_FALSE(rdr->card().authenticated());
    expect_session_cleaned_up();
}

TEST_F(CardObjectsTest, NoRegisteredHandleEndsTheLoadBeforeTheCardIsLocked) {
    // The driver refuses to assign a process id with status 8084, which ends the load before any
    // reader log entry has function 4.
    drv->fail_command(secdrv::QRVSEC_ASSIGN_PROCESS_ID, secdrv::Fault::status(0x8084));
    Area buffer{};
    std::int32_t length = static_cast<std::int32_t>(buffer.size());
    EXPECT_FALSE(load_sso_file(buffer, &length, nullptr));
    EXPECT_NE(std::string::npos, error_text().find("Unable to obtain a handle from the driver. Please ensure that the "
                                                   "security driver has been installed properly."));
    EXPECT_NE(std::string::npos, error_text().find("Load Single Sign On data failed."));
    for (const auto& e : rdr->log()) EXPECT_NE(4u, e.function);
    expect_session_cleaned_up();
}

TEST_F(CardObjectsTest, CardRefusesProtectedReadWithoutSessionKey) {
    // A card reached without CHANGE REFERENCE DATA: the protected read is refused as a card would.
    CardSession session;
    // Keys come from get_card_secret for DF suffix CE 00 07, then the card is locked and MF, DF
    // and EF 0xCE1A are selected with plain commands.
    CardKeys keys;
    ASSERT_TRUE(session.open() && session.open_driver());
    constexpr std::uint8_t suffix[] = {0xCE, 0x00, 0x07};
    ASSERT_TRUE(get_card_secret(session.driver().handle, session.driver().pid, suffix, keys));
    ASSERT_TRUE(session.lock(true));
    const auto& r = session.reader();
    constexpr std::uint8_t file[] = {0xCE, 0x1A};
    ASSERT_TRUE(select_mf(r.handle, r.reader_id) && select_df(r.handle, r.reader_id, suffix) &&
                select_ef_no_response(r.handle, r.reader_id, file));
    // A session key the card never agreed to, so the card answers the protected read with 6982.
    const std::uint8_t session_key[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    std::array<std::uint8_t, 16> out{};
    EXPECT_FALSE(read_binary_sm(session.driver(), r, 0, 0, session_key, out));
    EXPECT_EQ(0x6982, status_code());
    session.end();
    expect_session_cleaned_up();
}

TEST_F(CardObjectsTest, WithoutADriverHandleTheMacIsComputedInSoftware) {
    platform::Handle h = platform::invalid_handle;
    std::uint32_t id = 0;
    ASSERT_TRUE(open_card_reader(&h));
    ASSERT_TRUE(select_card_reader(h, 0, &id));
    ASSERT_TRUE(lock_and_power_up(h, id));
    constexpr std::uint8_t suffix[] = {0xCE, 0x00, 0x07};
    std::array<std::uint8_t, 16> challenge{};
    ASSERT_TRUE(select_mf(h, id) && select_df(h, id, suffix) && get_challenge(h, id, challenge));
    // Key 2 of the first DF's key set, the key the card itself checks the MAC against.
    const auto& key2 = (*rdr->config().card.dfs[0].keys)[1];
    EXPECT_TRUE(external_authenticate(DriverHandle{}, ReaderHandle{h, id}, key_reference_authentication, challenge,
                                      key2))
        << error_text();
    EXPECT_TRUE(rdr->card().authenticated());  // the card's OpenSSL MAC agrees with ours
    // The difference is zero only if every driver request was GET_PLATFORM_NAME, so no MAC was
    // asked of the driver.
    EXPECT_EQ(0u, drv->request_count() - drv->requests(secdrv::QRVSEC_GET_PLATFORM_NAME));
    power_down_and_unlock(h, id);
    unselect_card_reader(h, id);
    close_card_reader(h);
    expect_session_cleaned_up();
}

TEST_F(CardObjectsTest, SessionKeyCommandFollowsTheCardOs) {
    rdr->config().card.os_byte = 7;  // version 5: CLA 9C, P1 10
    ASSERT_TRUE(store_sso_file(sample_area())) << error_text();
    // Keeps the verdict for the last INS 24 command seen. Lc 0x13 is 19 data bytes.
    bool seen = false;
    for (const auto& e : rdr->log())
        if (e.function == 9 && e.ins == 0x24) seen = e.cla == 0x9C && e.p1 == 0x10 && e.lc == 0x13;
    EXPECT_TRUE(seen);

    rdr->config().card.os_byte = 5;  // unknown to the system
    EXPECT_FALSE(store_sso_file(sample_area()));
    EXPECT_NE(std::string::npos, error_text().find("This smart card OS is not supported."));
    expect_session_cleaned_up();
}

// The mode is read without the caller locking or powering the card, and the check afterwards shows
// the function releases both itself.
TEST_F(CardObjectsTest, ReauthenticationModeIsTheWordAtByteFour) {
    platform::Handle h = platform::invalid_handle;
    std::uint32_t id = 0, mode = 0;
    ASSERT_TRUE(open_card_reader(&h));
    ASSERT_TRUE(select_card_reader(h, 0, &id));
    ASSERT_TRUE(read_reauthentication_mode(h, id, &mode)) << error_text();
    EXPECT_EQ(2u, mode);
    EXPECT_FALSE(rdr->lock_held());
    EXPECT_FALSE(rdr->powered());
    unselect_card_reader(h, id);
    close_card_reader(h);
}

// The serial is the content of card file 0xCE99. Presence turns false after the card is removed,
// while the call itself still succeeds.
TEST_F(CardObjectsTest, SerialNumberAndPresenceFromTheCard) {
    std::array<std::uint8_t, serial_number_size> serial{};
    ASSERT_TRUE(get_card_serial_number(serial)) << error_text();
    EXPECT_EQ(reader::find_file(rdr->config().card, 0xCE99)->content, Bytes(serial.begin(), serial.end()));
    bool present = false;
    EXPECT_TRUE(get_card_presence(&present));
    EXPECT_TRUE(present);
    rdr->remove_card();
    EXPECT_TRUE(get_card_presence(&present));
    EXPECT_FALSE(present);
    expect_session_cleaned_up();
}

class BastionObjectsTest : public CardObjectsTest {
protected:
    // The Bastion edition takes serial number and presence from the driver instead of the card.
    std::string edition() const override { return "Bastion"; }
};

// The output's first 8 bytes equal the driver serial from byte 8 onward, and card_status 0 means
// absent. The reader receives no request at all.
TEST_F(BastionObjectsTest, SerialNumberAndPresenceFromTheDriver) {
    std::array<std::uint8_t, serial_number_size> serial{};
    ASSERT_TRUE(get_card_serial_number(serial)) << error_text();
    EXPECT_EQ(Bytes(drv->config().serial_number.begin() + 8, drv->config().serial_number.end()),
              Bytes(serial.begin(), serial.begin() + 8));
    bool present = false;
    EXPECT_TRUE(get_card_presence(&present));
    EXPECT_TRUE(present);
    drv->config().card_status = 0;
    EXPECT_TRUE(get_card_presence(&present));
    EXPECT_FALSE(present);
    EXPECT_EQ(0u, rdr->request_count());
}

}  // namespace
}  // namespace token_test
