// The token password against the simulated card: blocks and record rules as pure functions,
// then verification, change, lock-out, remote reset and the retry decision end to end, and a
// fault at each request of a change.
#include <array>
#include <string>

#include "crypto/extended_des.h"
#include "driver/crypto/crypto_services.h"
#include "token/card_password.h"
#include "token/card_secret.h"
#include "token/card_session.h"
#include "token/card_wait.h"
#include "token/password_record.h"
#include "token_fixture.h"

namespace token_test {
namespace {

using namespace dvx::token;
using Block = std::array<std::uint8_t, 16>;

// Returns the block make_password_block fills for `password`; the block starts zeroed, so the
// tests can compare the result of the empty password with Block{}.
Block block_of(const std::string& password) {
    Block b{};
    make_password_block(password, b);
    return b;
}

// The password is repeated until sixteen bytes are filled, so "abc" ends on its first letter (5 ×
// 3 + 1 = 16). Anything past the sixteenth byte is dropped, so 20 characters give the block of
// their first 16.
TEST(PasswordBlock, RepeatsThePasswordAndCutsAtSixteen) {
    EXPECT_EQ(Block({'a', 'b', 'c', 'a', 'b', 'c', 'a', 'b', 'c', 'a', 'b', 'c', 'a', 'b', 'c', 'a'}), block_of("abc"));
    EXPECT_EQ(Block{}, block_of(""));
    EXPECT_EQ(block_of("0123456789ABCDEF"), block_of("0123456789ABCDEFGHIJ"));
}

TEST(PasswordRecord, ExpiryDateIsTodayPlusTheValidity) {
    // 2011-12-15 plus 30 days crosses the year end to 2012-01-14, kept as the eight decimal digits
    // of YYYYMMDD.
    const ExpiryDigits digits = expiry_digits({2011, 12, 15, 0, 0, 0, 0}, 30);
    EXPECT_EQ((ExpiryDigits{2, 0, 1, 2, 0, 1, 1, 4}), digits);
    std::uint32_t y = 0, m = 0, d = 0;
    EXPECT_TRUE(expiry_date(digits, &y, &m, &d));
    // Folding the three parts into one number, as 2012·10000 + 1·100 + 14, checks year, month and
    // day in one comparison.
    EXPECT_EQ(2012u * 10000 + 114, y * 10000 + m * 100 + d);
    // Each is refused for a different reason: a day digit of 10 is not a decimal digit, month 13
    // does not exist, and 2011-02-29 falls in a year that is not a leap year.
    for (const ExpiryDigits bad : {ExpiryDigits{2, 0, 1, 2, 0, 1, 1, 10}, ExpiryDigits{2, 0, 1, 2, 1, 3, 0, 1},
                                   ExpiryDigits{2, 0, 1, 1, 0, 2, 2, 9}})
        EXPECT_FALSE(expiry_date(bad, &y, &m, &d));
    // 2012 is a leap year, so one day after 2012-02-28 is the 29th and not March 1st.
    EXPECT_EQ((ExpiryDigits{2, 0, 1, 2, 0, 2, 2, 9}), expiry_digits({2012, 2, 28, 0, 0, 0, 0}, 1));
}

TEST(PasswordRecord, ParseTakesExactlyOneRecordAndWritesItBack) {
    std::array<std::uint8_t, password_record_size> bytes{};
    // Each byte holds its own offset, so every parsed field shows where it was read from. Flags
    // come from offset 21, the allowance from bytes 22 and 23 read low byte first (0x1716), the
    // minimum length from 36 and the history from 54.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
    PasswordRecord r;
    // A span one byte short of 149 + 1 is refused: the parser takes only a whole record.
    EXPECT_FALSE(parse_password_record(std::span(bytes).first(149), r));
    ASSERT_TRUE(parse_password_record(bytes, r));
    EXPECT_EQ(21, r.flags);
    EXPECT_EQ(0x1716, r.allowance);
    EXPECT_EQ(36, r.min_length);
    EXPECT_EQ(54, r.history[0][0]);
    std::array<std::uint8_t, password_record_size> back{};
    // Writing the parsed record back must give the input bytes unchanged, so parse and write cover
    // the same fields at the same offsets.
    write_password_record(r, back);
    EXPECT_EQ(bytes, back);
}

// Adds helpers that read and edit the password record stored on the simulated card and run a
// password change in its own session.
class CardPasswordTest : public TokenTest {
protected:
    // Returns a reference to the file's content inside the simulated card, so an edit made here is
    // what the card code reads next.
    std::vector<std::uint8_t>& record() { return reader::find_file(rdr->config().card, reader::password_record_id)->content; }

    // Returns ~0u when no session opens, a value no card status in these tests takes. The session
    // is ended before returning, so expect_session_cleaned_up can check it afterwards.
    std::uint32_t change(const char* old_password, const char* new_password) {
        CardSession session;
        if (!session.open()) return ~0u;
        const std::uint32_t code =
            change_card_password(session.reader().handle, session.reader().reader_id, old_password, new_password,
                                 &min_length, &max_length);
        session.end();
        return code;
    }

    // The application key behind the record's field, decrypted with `password`'s key.
    Block app_key_for(const std::string& password) {
        // The key for the field is derived from the password block with owf128, the same block
        // make_password_block gives.
        Block block = block_of(password), key{}, plain{};
        EXPECT_TRUE(dvx::driver::owf128(block, key));
        // The sixteen encrypted bytes at record_offset_app_key are read straight from the card's
        // record and decrypted in CBC mode with an all-zero IV.
        const std::span<const std::uint8_t> field(record().data() + record_offset_app_key, 16);
        EXPECT_EQ(dvx::crypto::crypto_status::ok,
                  dvx::crypto::extended_des(dvx::crypto::xdes_cbc_decrypt, 2, field, plain, std::array<std::uint8_t, 8>{}, key));
        return plain;
    }

    // Filled through pointers by change_card_password; with the demo card they come back as 4 and
    // 16.
    std::uint32_t min_length = 0, max_length = 0;
};

// The demo card's password is "1234". After three wrong tries even "1234" is refused with 0x6983,
// which proves the card is locked rather than only mismatched.
TEST_F(CardPasswordTest, VerificationAcceptsTheRightPasswordAndLocksAfterThreeWrongOnes) {
    EXPECT_TRUE(verify_card_password("1234"));
    expect_session_cleaned_up();
    EXPECT_FALSE(verify_card_password("4321"));
    EXPECT_NE(std::string::npos, error_text().find("incorrect")) << error_text();
    EXPECT_FALSE(verify_card_password("4321"));
    EXPECT_FALSE(verify_card_password("4321"));
    EXPECT_FALSE(verify_card_password("1234"));
    EXPECT_EQ(0x6983, status_code());
    EXPECT_NE(std::string::npos, error_text().find("locked out")) << error_text();
    expect_session_cleaned_up();
}

TEST_F(CardPasswordTest, ChangeSetsThePasswordKeepsTheHistoryAndReencryptsTheApplicationKey) {
    // The application key as "1234" unwraps it; after the change, "abcdef" must unwrap the same
    // sixteen bytes, so only its wrapping changed.
    const Block before = app_key_for("1234");
    ASSERT_EQ(0u, change("1234", "abcdef")) << error_text();
    expect_session_cleaned_up();
    EXPECT_EQ(4u, min_length);
    EXPECT_EQ(16u, max_length);
    EXPECT_EQ(before, app_key_for("abcdef"));
    const auto value = reader::password_value("abcdef");
    // The new password's value goes to the first history slot and the old one moves sixteen bytes
    // further down, so the newest entry always comes first.
    EXPECT_TRUE(std::equal(value.begin(), value.end(), record().begin() + record_offset_history));
    const auto old = reader::password_value("1234");
    EXPECT_TRUE(std::equal(old.begin(), old.end(), record().begin() + record_offset_history + 16));
    EXPECT_TRUE(verify_card_password("abcdef"));
    EXPECT_FALSE(verify_card_password("1234"));
}

TEST_F(CardPasswordTest, RuleViolationsAreRefusedWithTheirCodesAndWriteNothing) {
    struct Case {
        std::string new_password;
        std::uint8_t flags;
        std::uint32_t code;
        const char* text;
    };
    // Puts "fourth" in history slot 3, so the reuse check is shown to look past the newest
    // entries.
    reader::set_history(rdr->config().card, 3, reader::password_value("fourth"));
    const Case cases[] = {
        {"fourth", 0, password_recently_used, "recently used"},
        {"abcdef", flag_change_forbidden, change_not_permitted, "no permission"},
        {"abc", 0, password_too_short, "too short"},
        {"0123456789abcdefg", 0, password_too_long, "too long"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.new_password);
        // The flags are set again for every case, so only the "no permission" case runs with
        // flag_change_forbidden set.
        record()[record_offset_flags] = c.flags;
        // The record and the count of protected writes are taken before each attempt, so a refusal
        // must leave both unchanged.
        const std::vector<std::uint8_t> before = record();
        const std::size_t writes = rdr->card().protected_writes();
        EXPECT_EQ(c.code, change("1234", c.new_password.c_str()));
        EXPECT_NE(std::string::npos, error_text().find(c.text)) << error_text();
        EXPECT_EQ(before, record());
        EXPECT_EQ(writes, rdr->card().protected_writes());
        expect_session_cleaned_up();
    }
    // 16 characters are accepted where 17 were refused, which matches the max_length of 16.
    EXPECT_EQ(0u, change("1234", "0123456789abcdef"));  // exactly the maximum
}

TEST_F(CardPasswordTest, CardOfAnUnknownOsIsNamedInTheLogAndRefused) {
    // An OS byte of 5 is not one the change accepts, so it must fail before anything is written.
    rdr->config().card.os_byte = 5;
    const std::vector<std::uint8_t> before = record();
    EXPECT_NE(0u, change("1234", "abcdef"));
    EXPECT_TRUE(log_has("Unknown card OS (0).")) << log_text();
    EXPECT_EQ(before, record());
    expect_session_cleaned_up();
}

TEST_F(CardPasswordTest, WrongOldPasswordFailsTheChange) {
    // A wrong old password returns the card's 0x6300, and "1234" still opens the card afterwards.
    EXPECT_EQ(0x6300u, change("9999", "abcdef"));
    EXPECT_NE(std::string::npos, error_text().find("Change password failed.")) << error_text();
    EXPECT_TRUE(verify_card_password("1234"));
}

TEST_F(CardPasswordTest, ChangeSetsExpiryAndUsageCounterWhichTheCardEnforces) {
    // The flags ask for a change and turn on both expiry and counted uses. The counter is set to 1
    // so the change itself can still pass the card's check.
    record()[record_offset_flags] = flag_must_change | flag_expires | flag_usage_counted;
    record()[22] = 2;   // allowance
    record()[record_offset_counter] = 1;  // one use left for the change itself
    const std::uint8_t valid_until[] = {2, 0, 2, 7, 0, 1, 0, 1};
    std::copy(std::begin(valid_until), std::end(valid_until), record().begin() + record_offset_expiry);
    record()[26] = 30;  // validity in days
    ASSERT_EQ(0u, change("1234", "abcdef")) << error_text();
    // A successful change clears flag_must_change and keeps the other two flags. It also resets
    // the counter to the allowance of 2 and writes a new expiry date at offsets 28 to 35.
    EXPECT_EQ(flag_expires | flag_usage_counted, record()[record_offset_flags]);
    EXPECT_EQ(2, record()[record_offset_counter]);
    // The machine starts on 2026-12-04: the password expires on 2027-01-03.
    EXPECT_EQ((std::vector<std::uint8_t>{2, 0, 2, 7, 0, 1, 0, 3}),
              std::vector<std::uint8_t>(record().begin() + 28, record().begin() + 36));
    EXPECT_TRUE(verify_card_password("abcdef"));
    EXPECT_TRUE(verify_card_password("abcdef"));
    EXPECT_FALSE(verify_card_password("abcdef"));  // the two uses are spent
    EXPECT_EQ(0x6984, status_code());
    // The counter is raised so that only the expiry can refuse the next try. Advancing the clock
    // 31 days, in milliseconds, moves it past the 30 days of validity.
    record()[record_offset_counter] = 9;
    dvx::host::machine().advance(31ull * 24 * 3600 * 1000);
    EXPECT_FALSE(verify_card_password("abcdef"));
    EXPECT_EQ(0x6984, status_code());
}

TEST_F(CardPasswordTest, RemoteResetUnlocksTheCardWithTheAdministratorsResponse) {
    // Zero tries left locks the card, so only the remote reset can open it again. The reader is
    // locked for the whole exchange.
    rdr->config().card.tries_left = 0;  // locked
    CardSession session;
    ASSERT_TRUE(session.open());
    ASSERT_TRUE(session.lock(true));
    const auto& r = session.reader();
    std::array<char, reset_challenge_text_size> challenge{};
    ASSERT_TRUE(get_reset_challenge(r.handle, r.reader_id, challenge));
    EXPECT_EQ(32u, std::string(challenge.data()).size());
    // A wrong response returns -1. A new challenge is then fetched, and the response is computed
    // from that challenge.
    EXPECT_EQ(-1, check_reset_response(r.handle, r.reader_id, "0011223344556677"));
    ASSERT_TRUE(get_reset_challenge(r.handle, r.reader_id, challenge));
    const std::string response = reader::remote_reset_response(rdr->config().card, challenge.data());
    ASSERT_EQ(0, check_reset_response(r.handle, r.reader_id, response.c_str()));
    std::string too_short = "ab";
    ResetStatus status;
    // "ab" is refused with 25 and does not stop the following reset with "newpass".
    EXPECT_EQ(25, reset_card_password(r.handle, r.reader_id, too_short, &min_length, &max_length, &status));
    std::string fresh = "newpass";
    EXPECT_EQ(0, reset_card_password(r.handle, r.reader_id, fresh, &min_length, &max_length, &status)) << error_text();
    session.end();
    expect_session_cleaned_up();
    EXPECT_TRUE(verify_card_password("newpass"));
}

TEST_F(CardPasswordTest, RetryDecision) {
    // The clock is read first so the test can measure the exact pause the retry decision takes.
    const std::uint64_t start = dvx::host::machine().now_ms();
    // A status of 5 with the card present gives a retry after exactly 100 ms of virtual time.
    EXPECT_TRUE(usb_e_tessera_can_retry(5, 0x9000, nullptr));  // no insertion dialog is bound: none was needed
    EXPECT_EQ(start + 100, dvx::host::machine().now_ms());
    EXPECT_FALSE(usb_e_tessera_can_retry(0, 0x6983, nullptr));
    EXPECT_FALSE(usb_e_tessera_can_retry(1, 0x9000, nullptr));  // present: a real failure
    rdr->remove_card();
    EXPECT_FALSE(usb_e_tessera_can_retry(8, 0x9000, nullptr));  // no insertion dialog: the wait gives up
}

// The insertion dialog stand-in: puts the card back.
std::shared_ptr<reader::ReaderSim> g_reader;
// Counts the dialog calls, so the test can prove the dialog was shown exactly once.
int g_insertions = 0;
bool insert_card() {
    ++g_insertions;
    g_reader->insert_card();
    return true;
}

TEST_F(CardPasswordTest, WaitShowsTheInsertionDialogUntilTheTokenIsBack) {
    g_reader = rdr;
    g_insertions = 0;
    TokenUiHooks hooks;
    hooks.card_insertion_dialog = insert_card;
    set_token_ui_hooks(hooks);
    rdr->remove_card();
    // With the card removed and the hook bound, the wait shows the dialog once; the dialog puts
    // the card back and the wait then returns true.
    EXPECT_TRUE(wait_until_smart_card_is_inserted(false));
    EXPECT_EQ(1, g_insertions);
    EXPECT_TRUE(log_has("wait_until_smart_card_is_inserted()")) << log_text();  // a log line, not a debug line
    EXPECT_TRUE(usb_e_tessera_can_retry(8, 0x9000, nullptr));
    // The hooks and the global reader are cleared, so no later test calls into this reader or
    // keeps it alive.
    set_token_ui_hooks({});
    g_reader.reset();
    expect_session_cleaned_up();
}

// Counters of the progress-text hooks. Each case resets both to zero.
int g_shown = 0, g_closed = 0;
void count_shown(const char*) { ++g_shown; }
void count_closed() { ++g_closed; }

TEST_F(CardPasswordTest, SameTokenCheckClosesTheProgressTextWhicheverWayItEnds) {
    struct Case {
        const char* name;
        void (*prepare)(reader::ReaderSim&, secdrv::SecurityDriver&);
        bool same;
        bool shown;
    };
    // The first case passes the token used at logon. The second holds the reader's lock elsewhere
    // for 1500 ms, long enough for the progress text to be shown. The third flips the top bit of
    // one byte of the driver's SSO area key, so the token no longer matches.
    const Case cases[] = {
        {"the token used at logon", [](reader::ReaderSim&, secdrv::SecurityDriver&) {}, true, false},
        {"reader locked elsewhere for a while",
         [](reader::ReaderSim& r, secdrv::SecurityDriver&) { r.hold_lock_elsewhere(1500); }, true, true},
        {"another token",
         [](reader::ReaderSim&, secdrv::SecurityDriver& d) { d.config().keys_by_tag[tag_sso_area_keys][1][0] ^= 0x80; },
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh machine for each case, since `prepare` changes the reader or the driver.
        install("E-Tessera", reader::demo_reader());
        g_shown = g_closed = 0;
        TokenUiHooks hooks;
        hooks.show_wait_message = count_shown;
        hooks.close_wait_message = count_closed;
        set_token_ui_hooks(hooks);
        c.prepare(*rdr, *drv);
        bool check_possible = false;
        EXPECT_EQ(c.same, is_same_card(&check_possible));
        EXPECT_TRUE(check_possible);
        EXPECT_EQ(c.shown, g_shown > 0);
        // The progress text must be closed exactly once, whether it was shown or not and whatever
        // the result.
        EXPECT_EQ(1, g_closed);
        set_token_ui_hooks({});
        expect_session_cleaned_up();
    }
}

TEST_F(CardPasswordTest, AFaultAtAnyRequestOfAChangeLeavesNothingOpen) {
    ASSERT_EQ(0u, change("1234", "abcdef"));
    // The clean change above counts the requests one change makes, and the loop fails each one in
    // turn on a fresh machine.
    const std::uint64_t requests = rdr->request_count();
    for (std::uint64_t n = 1; n <= requests; ++n) {
        SCOPED_TRACE(n);
        install("E-Tessera", reader::demo_reader());
        rdr->fail_request(n, reader::Fault::reader_status(1));
        const std::uint32_t code = change("1234", "abcdef");
        // Both flags are passed because the fault can hit a power down or an unlock, which leaves
        // the card powered or a lock for the close to reclaim.
        expect_session_cleaned_up(true, true);
        // Either the change went through (the fault hit a clean-up step) or the old password
        // still opens the card.
        EXPECT_TRUE(code == 0 ? verify_card_password("abcdef") : verify_card_password("1234")) << n;
    }
}

}  // namespace
}  // namespace token_test
