// The accounts on the token: the 761-byte area built from the table and read back into a blob
// (signature, count, field limits), then load and save through the simulated card ("E-Tessera",
// "BIO") and through the security driver ("Bastion", "Roamer"), with the retry and the
// least-recently-used questions, and a fault at each card request of a save.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "crypto/sha1.h"
#include "platform/host/ui_model.h"
#include "reader/reader_sim.h"
#include "sso/sso_state.h"
#include "sso/token_area.h"
#include "sso_fixture.h"
#include "token/card_status.h"
#include "token/card_wait.h"
#include "token/token_state.h"

namespace sso_test {
namespace {

namespace reader = dvx::sim::reader;
using dvx::sso::TokenAreaStatus;
using Area = std::array<std::uint8_t, sso::token_area_size>;
// The answers fed to the message-box model for the retry and least-recently-used questions.
constexpr std::int32_t yes = 6, no = 7;

std::uint32_t size_of(const Bytes& b) { return static_cast<std::uint32_t>(b.size()); }

// A blob of `n` accounts "user1".."usern", user n the newest.
Bytes accounts(int n, const std::u16string& password = u"pw") {
    // User i has low time 1000+i*10'000'000, so "user1" is the oldest and user n the newest. Every
    // account is in domain DOM.
    Bytes blob(sso::sso_blob_size, 0);
    for (int i = 1; i <= n; ++i) {
        const std::u16string user = u"user" + std::u16string(1, static_cast<char16_t>(u'0' + i));
        sso::update_gina_data(blob.data(), size_of(blob), user.c_str(), password.c_str(), u"DOM",
                              static_cast<std::uint32_t>(1000 + i * 10'000'000), 0x01DA0000);
    }
    return blob;
}

// The blob is parsed into the process-wide table first, because table_to_token_area builds the
// area from the table and not from the blob.
Area area_of(const Bytes& blob) {
    sso::parse_sso_blob(blob.data(), size_of(blob), nullptr, nullptr);
    Area area{};
    sso::table_to_token_area(area);
    return area;
}

// This re-parses the blob and so replaces the process-wide table. The names are sorted so the
// result can be compared without depending on table order.
std::vector<std::u16string> names_in(const Bytes& blob) {
    sso::parse_sso_blob(blob.data(), size_of(blob), nullptr, nullptr);
    std::vector<std::u16string> out;
    for (std::uint32_t i = 0; i < sso::sso_account_count(); ++i) out.push_back(name_at(static_cast<int>(i)));
    std::sort(out.begin(), out.end());
    return out;
}

// The area is one count byte followed by 95-byte records. The 20-byte signature follows the last
// record, so for seven records it sits at 1+7*95 = 666.
TEST_F(SsoTest, SevenRecordsCarryTheirSignatureAtOffset666AndEightNone) {
    const Area seven = area_of(accounts(7));
    EXPECT_EQ(7, seven[0]);
    const auto digest = dvx::crypto::sha1_digest(std::span(seven).subspan(1, 7 * 95));
    EXPECT_TRUE(std::equal(digest.begin(), digest.end(), seven.begin() + 666));
    Bytes blob(sso::sso_blob_size, 0);
    bool checked = false;
    EXPECT_EQ(TokenAreaStatus::ok, sso::token_area_to_blob(seven, blob.data(), size_of(blob), &checked));
    EXPECT_TRUE(checked);
    EXPECT_EQ(names_in(accounts(7)), names_in(blob));

    // Eight records end at 1+8*95 = 761, the full area, leaving no room for a signature. The area
    // still loads, with checked false.
    const Area eight = area_of(accounts(8));
    EXPECT_EQ(8, eight[0]);
    EXPECT_EQ(TokenAreaStatus::ok, sso::token_area_to_blob(eight, blob.data(), size_of(blob), &checked));
    EXPECT_FALSE(checked);
    EXPECT_EQ(8u, names_in(blob).size());
}

TEST_F(SsoTest, SignatureZeroLoadsAndAWrongOneZeroesTheBlob) {
    Area area = area_of(accounts(3));
    // Three records put the signature at 1+3*95 = 286. An all-zero signature is accepted.
    const std::size_t signature = 1 + 3 * 95;
    std::fill_n(area.begin() + signature, 20, std::uint8_t{0});
    Bytes blob(sso::sso_blob_size, 0);
    EXPECT_EQ(TokenAreaStatus::ok, sso::token_area_to_blob(area, blob.data(), size_of(blob)));
    EXPECT_EQ(3u, names_in(blob).size());
    // Once one byte is non-zero the signature is checked, fails, and the blob comes back zeroed.
    area[signature + 4] = 1;
    blob.assign(sso::sso_blob_size, 0xAA);
    EXPECT_EQ(TokenAreaStatus::bad_signature, sso::token_area_to_blob(area, blob.data(), size_of(blob)));
    EXPECT_EQ(Bytes(sso::sso_blob_size, 0), blob);
    EXPECT_TRUE(log_has("Calculated SSO signature:")) << log_text();
}

// The signature is a digest over the records, passwords included: the log names it and its
// size, never its bytes (in the dump's spaced form or as one run of hex digits).
TEST_F(SsoTest, NoSignatureByteReachesTheLog) {
    // Only the first six bytes of each value are rendered, in three forms: spaced upper case (with
    // a trailing space), packed upper case and packed lower case.
    auto hex_forms = [](std::span<const std::uint8_t> bytes) {
        std::string spaced, upper, lower;
        char b[4];
        for (const std::uint8_t c : bytes.first(6)) {
            std::snprintf(b, sizeof b, "%02X", c);
            spaced += std::string(b) + " ";
            upper += b;
            std::snprintf(b, sizeof b, "%02x", c);
            lower += b;
        }
        return std::vector<std::string>{spaced, upper, lower};
    };
    Area area = area_of(accounts(3));
    const std::size_t signature = 1 + 3 * 95;
    const Bytes saved(area.begin() + signature, area.begin() + signature + 20);
    EXPECT_TRUE(log_has("SSO signature: 20 bytes")) << log_text();

    // Flipping one bit makes the stored signature differ from the calculated one, so the load logs
    // both.
    area[signature + 4] ^= 1;  // a wrong signature: both values are named on the load
    const Bytes stored(area.begin() + signature, area.begin() + signature + 20);
    Bytes blob(sso::sso_blob_size, 0);
    EXPECT_EQ(TokenAreaStatus::bad_signature, sso::token_area_to_blob(area, blob.data(), size_of(blob)));
    EXPECT_TRUE(log_has("Calculated SSO signature: 20 bytes")) << log_text();
    EXPECT_TRUE(log_has("Current SSO signature: 20 bytes")) << log_text();

    const std::string log = log_text();
    for (const Bytes& value : {saved, stored})
        for (const std::string& form : hex_forms(value)) EXPECT_EQ(std::string::npos, log.find(form)) << form;
}

TEST_F(SsoTest, BadAreasAreRefusedWhole) {
    Bytes blob(sso::sso_blob_size, 0xAA);
    Area area = area_of(accounts(2));
    // A count of 9 needs 1+9*95 = 856 bytes, beyond the area, so the whole area is refused as
    // overflow.
    area[0] = 9;
    EXPECT_EQ(TokenAreaStatus::overflow, sso::token_area_to_blob(area, blob.data(), size_of(blob)));
    EXPECT_EQ(Bytes(sso::sso_blob_size, 0), blob);
    for (std::size_t field_end : {std::size_t{33}, std::size_t{66}, std::size_t{87}}) {
        SCOPED_TRACE(field_end);
        area = area_of(accounts(2));
        // For each of the second record's three fields (bytes 0-32, 33-65 and 66-86 of the
        // record), the field is filled entirely with 'x' so it has no terminator.
        std::fill_n(area.begin() + 1 + 95 + field_end - 33 + (field_end == 87 ? 12 : 0), 33 - (field_end == 87 ? 12 : 0),
                    std::uint8_t{'x'});  // the second record's field without its terminator
        blob.assign(sso::sso_blob_size, 0xAA);
        EXPECT_EQ(TokenAreaStatus::invalid, sso::token_area_to_blob(area, blob.data(), size_of(blob)));
        EXPECT_EQ(Bytes(sso::sso_blob_size, 0), blob);
    }
}

TEST_F(SsoTest, LongPasswordIsStoredAsItsFirstTwentyCharacters) {
    const Area area = area_of(accounts(1, u"0123456789012345678901234"));
    // The field at record offset 66 holds 20 characters and a terminator, so a 25-character
    // password is cut to its first 20.
    EXPECT_EQ("01234567890123456789", std::string(reinterpret_cast<const char*>(area.data() + 1 + 66)));
}

}  // namespace
}  // namespace sso_test

// Runs one byte sequence through the token-area harness. Its return value is not checked by the
// test.
int fuzz_token_area_one(const std::uint8_t* data, std::size_t size);

namespace sso_test {
namespace {

// The token-area harness over its seed corpus and pseudo-random areas (mostly valid counts).
TEST_F(SsoTest, ArbitraryTokenAreasAreReadWholeOrNotAtAll) {
    std::size_t seeds = 0;
    // DVX_FUZZ_CORPUS is a build-supplied directory whose token_area subdirectory holds the seed
    // files.
    for (const auto& entry : std::filesystem::directory_iterator(std::string(DVX_FUZZ_CORPUS) + "/token_area")) {
        std::ifstream in(entry.path(), std::ios::binary);
        const Bytes bytes{std::istreambuf_iterator<char>(in), {}};
        fuzz_token_area_one(bytes.data(), bytes.size());
        ++seeds;
    }
    EXPECT_GT(seeds, 0u);
    // A fixed seed makes the 500 rounds repeat identically on every run.
    std::mt19937 random(20261212);
    for (int round = 0; round < 500; ++round) {
        // Lengths 0 to 799 include areas shorter and longer than the 761-byte area.
        Bytes input(random() % 800);
        // About one byte in four is zero, so string fields often get a terminator and reach deeper
        // checks.
        for (auto& b : input) b = static_cast<std::uint8_t>(random() % 4 == 0 ? 0 : random());
        // The count byte is kept in 0 to 9: mostly valid counts, plus 9 for overflow.
        if (!input.empty()) input[0] = static_cast<std::uint8_t>(random() % 10);
        fuzz_token_area_one(input.data(), input.size());
    }
}

// A machine of a token edition: the driver, and on "E-Tessera" and "BIO" the reader with the
// demo card.
class SsoTokenTest : public SsoTest, public ::testing::WithParamInterface<const char*> {
protected:
    // The base SetUp has already installed the driver. For the card editions, the demo reader gets
    // keys shared from that driver's configuration before it is installed.
    void SetUp() override {
        SsoTest::SetUp();
        dvx::token::reset_token_state();
        dvx::host::reset_ui_model();
        if (on_card()) {
            auto card = reader::demo_reader();
            reader::share_keys(card, drv->config());
            rdr = reader::install(std::move(card));
        }
    }
    void TearDown() override {
        // The reader is dropped before the base TearDown clears process state and removes the
        // machine.
        rdr.reset();
        dvx::token::reset_token_state();
        SsoTest::TearDown();
    }
    sim::Config config() const override { return sim::demo_config(GetParam()); }
    bool on_card() const { return std::string(GetParam()) == "E-Tessera" || std::string(GetParam()) == "BIO"; }

    // On card editions the area is the content of card file 0xCE1A. On driver editions it is the
    // driver configuration's sso_area.
    Bytes token_area() {
        if (on_card()) return reader::find_file(rdr->config().card, 0xCE1A)->content;
        return drv->config().sso_area;
    }
    Bytes load() {
        // The cache is cleared before every load so each load actually reads the token. The result
        // code is kept in last.
        sso::clear_sso_cache();
        Bytes blob(sso::sso_blob_size, 0);
        last = sso::load_sso_data(blob.data(), size_of(blob));
        return blob;
    }
    void expect_nothing_open(bool power_down_failed = false) {
        if (rdr) {
            EXPECT_FALSE(rdr->lock_held());
            // After an injected fault on a power-down request the card may stay powered, so only
            // the power check is skipped.
            if (!power_down_failed) {
                EXPECT_FALSE(rdr->powered());
            }
            EXPECT_EQ(0u, rdr->open_handles());
        }
        EXPECT_EQ(0u, drv->open_handles());
        EXPECT_EQ(0u, drv->live_pids());
        EXPECT_EQ(0u, dvx::host::open_device_handles());
    }

    std::shared_ptr<reader::ReaderSim> rdr;
    std::uint32_t last = 0;
};

TEST_P(SsoTokenTest, SavedAccountsLoadBack) {
    const Bytes saved = accounts(3);
    ASSERT_EQ(0u, sso::save_sso_data(saved.data(), size_of(saved)));
    // The first byte of the token area is the record count.
    EXPECT_EQ(3, token_area()[0]);
    expect_nothing_open();
    if (on_card()) {  // the retry decision is asked after the successful write too
        EXPECT_TRUE(log_has("usb_e_tessera_can_retry(). Smart card status: 0x90 0x00")) << log_text();
        EXPECT_TRUE(log_has("usb_e_tessera_can_retry() return 0")) << log_text();
    }
    const Bytes loaded = load();
    EXPECT_EQ(0u, last);
    EXPECT_EQ(names_in(saved), names_in(loaded));
    expect_nothing_open();
}

TEST_P(SsoTokenTest, ATamperedAreaIsNotLoaded) {
    const Bytes saved = accounts(3);
    ASSERT_EQ(0u, sso::save_sso_data(saved.data(), size_of(saved)));
    // A reference, so the change lands in the stored area itself. The byte at 1+3*95 is the first
    // signature byte.
    Bytes& area = on_card() ? reader::find_file(rdr->config().card, 0xCE1A)->content : drv->config().sso_area;
    area[1 + 3 * 95] ^= 0x55;
    const Bytes loaded = load();
    // The tampered area fails with 0xFFFFFFFF and a zeroed blob, and leaves the table empty.
    EXPECT_EQ(0xFFFFFFFFu, last);
    EXPECT_EQ(Bytes(sso::sso_blob_size, 0), loaded);
    EXPECT_EQ(0u, sso::sso_account_count());
}

TEST_P(SsoTokenTest, NinthAccountAsksBeforeReplacingTheLeastRecentlyUsed) {
    const Bytes eight = accounts(8);
    ASSERT_EQ(0u, sso::save_sso_data(eight.data(), size_of(eight)));
    const Bytes before = token_area();
    // Nine accounts exceed the area's eight records.
    const Bytes nine = accounts(9);
    if (!on_card()) {  // the driver editions store what fits without asking
        EXPECT_EQ(0u, sso::save_sso_data(nine.data(), size_of(nine)));
        EXPECT_TRUE(dvx::host::ui_model().message_boxes.empty());
        return;
    }
    // Answering no to the least-recently-used question keeps the token area unchanged. The save
    // still returns 0.
    dvx::host::ui_model().answer(no);
    EXPECT_EQ(0u, sso::save_sso_data(nine.data(), size_of(nine)));
    EXPECT_EQ(before, token_area());
    ASSERT_EQ(1u, dvx::host::ui_model().message_boxes.size());
    EXPECT_NE(std::u16string::npos, dvx::host::ui_model().message_boxes[0].text.find(u"least recently used"));
    // Answering yes drops user1, the oldest, so eight accounts remain.
    dvx::host::ui_model().answer(yes);
    EXPECT_EQ(0u, sso::save_sso_data(nine.data(), size_of(nine)));
    const std::vector<std::u16string> stored = names_in(load());
    ASSERT_EQ(8u, stored.size());
    EXPECT_EQ(stored.end(), std::find(stored.begin(), stored.end(), u"DOM\\user1"));  // the oldest went
}

TEST_P(SsoTokenTest, FailedReadAsksToRetry) {
    const Bytes saved = accounts(2);
    ASSERT_EQ(0u, sso::save_sso_data(saved.data(), size_of(saved)));
    if (on_card())
        rdr->fail_instruction(0xB0, reader::Fault::status_word(0x6581, true));
    else
        drv->fail_sub_function(0x810, 29, sim::Fault::sub_status(0x8001, true));
    // The retry question is answered no, so the load gives up after one question.
    dvx::host::ui_model().answer(no);
    load();
    EXPECT_NE(0u, last);
    EXPECT_EQ(1u, dvx::host::ui_model().message_boxes.size());
    EXPECT_TRUE(log_has("Unable to load data from the smart card or token.")) << log_text();
    expect_nothing_open();
}

INSTANTIATE_TEST_SUITE_P(Editions, SsoTokenTest, ::testing::Values("E-Tessera", "BIO", "Bastion", "Roamer"));

class SsoCardFaultTest : public SsoTokenTest {};

// A fault at each card request of a save: nothing stays open, and the token's area either loads
// as the old accounts, as the new ones, or is refused whole; never as a mix.
TEST_P(SsoCardFaultTest, AFailedSaveNeverLeavesAMixedArea) {
    const Bytes old_accounts = accounts(2, u"old");
    // Three new accounts with a higher time part than the old ones, so the two lists share no
    // name.
    Bytes new_accounts(sso::sso_blob_size, 0);
    for (const char16_t* user : {u"anna", u"bert", u"carl"})
        sso::update_gina_data(new_accounts.data(), size_of(new_accounts), user, u"new", u"", 5, 0x01DB0000);
    ASSERT_EQ(0u, sso::save_sso_data(old_accounts.data(), size_of(old_accounts)));
    // A clean save is run once first, only to count its card requests.
    const std::uint64_t before = rdr->request_count();
    ASSERT_EQ(0u, sso::save_sso_data(new_accounts.data(), size_of(new_accounts)));
    const std::uint64_t requests = rdr->request_count() - before;
    for (std::uint64_t n = 1; n <= requests; ++n) {
        SCOPED_TRACE(n);
        // Each round rebuilds the machine, driver and reader, then saves the old accounts, so
        // every fault hits the same request sequence.
        TearDown();
        SetUp();
        ASSERT_EQ(0u, sso::save_sso_data(old_accounts.data(), size_of(old_accounts)));
        // The fault is placed on the n-th request from now, i.e. the n-th request of the second
        // save.
        rdr->fail_request(rdr->request_count() + n, reader::Fault::windows_error(31));
        sso::save_sso_data(new_accounts.data(), size_of(new_accounts));
        // A logged injected fault on function 8 marks a failed power-down, which relaxes the power
        // check.
        const bool power_down_failed = std::any_of(rdr->log().begin(), rdr->log().end(), [](const auto& e) {
            return e.injected && e.function == 8;
        });
        expect_nothing_open(power_down_failed);
        Area area{};
        const Bytes stored = token_area();
        std::copy(stored.begin(), stored.end(), area.begin());
        Bytes blob(sso::sso_blob_size, 0);
        if (sso::token_area_to_blob(area, blob.data(), size_of(blob)) != TokenAreaStatus::ok) {
            // A refused area must carry 0xFF as its count byte, not a partly written count.
            EXPECT_EQ(0xFF, area[0]);  // refused whole
            continue;
        }
        const auto names = names_in(blob);
        EXPECT_TRUE(names == names_in(old_accounts) || names == names_in(new_accounts));
    }
}

// A fault at each card request of a load: nothing stays open and the caller gets either every
// account or none.
TEST_P(SsoCardFaultTest, AFailedLoadGivesAllOrNothing) {
    const Bytes saved = accounts(3);
    ASSERT_EQ(0u, sso::save_sso_data(saved.data(), size_of(saved)));
    // A clean load is run once first to count its card requests.
    const std::uint64_t before = rdr->request_count();
    load();
    const std::uint64_t requests = rdr->request_count() - before;
    for (std::uint64_t n = 1; n <= requests; ++n) {
        SCOPED_TRACE(n);
        // The UI model is reset each round so the single answer "no" serves that round's retry
        // question.
        dvx::host::reset_ui_model();
        dvx::host::ui_model().answer(no);  // to the retry question, when it comes
        rdr->fail_request(rdr->request_count() + n, reader::Fault::windows_error(31));
        const Bytes loaded = load();
        const bool power_down_failed = std::any_of(rdr->log().begin(), rdr->log().end(), [](const auto& e) {
            return e.injected && e.function == 8;
        });
        expect_nothing_open(power_down_failed);
        // A successful load must hold every saved account. A failed one must give a fully zeroed
        // blob.
        if (last == 0) {
            EXPECT_EQ(names_in(saved), names_in(loaded));
        } else {
            EXPECT_EQ(Bytes(sso::sso_blob_size, 0), loaded);
        }
        // The fault and log are cleared so the next round's power-down check sees only its own
        // entries.
        rdr->clear_faults();
        rdr->clear_log();
    }
}

INSTANTIATE_TEST_SUITE_P(CardEditions, SsoCardFaultTest, ::testing::Values("E-Tessera", "BIO"));

class SsoDriverFaultTest : public SsoTokenTest {};

// On "Bastion" and "Roamer" the area travels in one driver request: a fault at any request of a
// save leaves the old area or the new one, and no handle or process id behind.
TEST_P(SsoDriverFaultTest, AFailedSaveLeavesTheOldOrTheNewArea) {
    const Bytes old_accounts = accounts(2, u"old");
    const Bytes new_accounts = accounts(4, u"new");
    ASSERT_EQ(0u, sso::save_sso_data(old_accounts.data(), size_of(old_accounts)));
    // The request count of one clean save bounds the loop, and at least one request must have
    // happened.
    const std::uint64_t before = drv->request_count();
    ASSERT_EQ(0u, sso::save_sso_data(new_accounts.data(), size_of(new_accounts)));
    const std::uint64_t requests = drv->request_count() - before;
    ASSERT_GT(requests, 0u);
    for (std::uint64_t n = 1; n <= requests; ++n) {
        SCOPED_TRACE(n);
        // Each round first restores the old accounts, so a failed save can only leave the old
        // area.
        ASSERT_EQ(0u, sso::save_sso_data(old_accounts.data(), size_of(old_accounts)));
        drv->fail_request(drv->request_count() + n, sim::Fault::windows_error(31));
        const std::uint32_t result = sso::save_sso_data(new_accounts.data(), size_of(new_accounts));
        expect_nothing_open();
        const Bytes loaded = load();
        EXPECT_EQ(0u, last);
        // A return of 0 means the new accounts must load. Any failure means the old ones must.
        EXPECT_EQ(result == 0 ? names_in(new_accounts) : names_in(old_accounts), names_in(loaded));
        drv->clear_faults();
    }
}

INSTANTIATE_TEST_SUITE_P(DriverEditions, SsoDriverFaultTest, ::testing::Values("Bastion", "Roamer"));

}  // namespace
}  // namespace sso_test
