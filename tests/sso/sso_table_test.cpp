// The account table: adding and replacing accounts with update_gina_data, the order after a
// parse, the limits of the table and the blob, and the default account.
#include <string>

#include "sso_fixture.h"

namespace sso_test {
namespace {

using sso::parse_sso_blob;
using sso::update_gina_data;

std::uint32_t size_of(const Bytes& b) { return static_cast<std::uint32_t>(b.size()); }

// When an entry is missing, the failed EXPECT is recorded and a static empty account is returned
// instead. The remaining checks can then run without dereferencing null.
const sso::sso_account& entry(int i) {
    const sso::sso_account* e = sso::sso_account_at(i);
    EXPECT_NE(nullptr, e);
    static const sso::sso_account none;
    return e ? *e : none;
}

TEST_F(SsoTest, ComputerNameDomainIsStoredEmptyAndReplacedByTheLocalForm) {
    Bytes blob(sso::sso_blob_size, 0);
    // The domain "pc1" matches the computer name "PC1" without regard to case, so the entry is
    // stored with an empty domain.
    ASSERT_EQ(1, update_gina_data(blob.data(), size_of(blob), u"bob", u"first", u"pc1", 10, 1));
    ASSERT_EQ(1u, sso::sso_account_count());
    EXPECT_EQ(u"", entry(0).domain);
    std::uint32_t length = 0;
    // The record starts right after the 6-byte blob header, at offset 6. The stored name has no
    // domain part, so "PC1\bob" is not found.
    EXPECT_EQ(6u, sso::find_sso_account(blob.data(), size_of(blob), u"bob", &length));
    EXPECT_EQ(sso::sso_not_found, sso::find_sso_account(blob.data(), size_of(blob), u"PC1\\bob", &length));

    // Same user with an empty domain counts as the same account, so the password is replaced and
    // the count stays 1.
    ASSERT_EQ(1, update_gina_data(blob.data(), size_of(blob), u"bob", u"second", u"", 20, 1));
    ASSERT_EQ(1u, sso::sso_account_count());
    EXPECT_EQ(u"second", entry(0).password);
    EXPECT_EQ(u"bob", name_at(0));
}

// A second update counts as the same account when user and domain match without regard to case. An
// empty domain and the computer name also count as equal. A different domain, an empty domain
// against DOM, or a different user adds an account instead.
TEST_F(SsoTest, SameAccountIsReplacedOtherwiseAdded) {
    struct Case {
        const char16_t *user1, *domain1, *user2, *domain2;
        std::uint32_t count;
    } cases[] = {
        {u"bob", u"DOM", u"BOB", u"dom", 1},  {u"bob", u"", u"Bob", u"PC1", 1}, {u"bob", u"pc1", u"bob", u"", 1},
        {u"bob", u"DOM", u"bob", u"", 2},     {u"bob", u"DOM", u"bob", u"OTHER", 2}, {u"bob", u"", u"bobby", u"", 2},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(i);
        // The account table is process-wide, so every case starts from an empty one.
        reset_process_state();
        Bytes blob(sso::sso_blob_size, 0);
        update_gina_data(blob.data(), size_of(blob), c.user1, u"old", c.domain1, 100, 1);
        update_gina_data(blob.data(), size_of(blob), u"ann", u"annpw", u"", 200, 1);
        update_gina_data(blob.data(), size_of(blob), c.user2, u"new", c.domain2, 300, 1);
        // Expected count plus one, because ann is added between the two updates in every case.
        EXPECT_EQ(c.count + 1, sso::sso_account_count());
        EXPECT_EQ(c.user2, entry(0).user_id);  // the newest
        EXPECT_EQ(u"new", entry(0).password);
        EXPECT_EQ(300u, entry(0).last_use_low);
        EXPECT_EQ(u"ann", entry(1).user_id);
        if (c.count == 2) {
            // Only when a second bob was added does the old entry survive, pushed to entry 2 as
            // the oldest.
            EXPECT_EQ(u"old", entry(2).password);
        }
    }
}

TEST_F(SsoTest, EntryZeroIsTheNewestAndEqualTimesKeepTheirOrder) {
    // The table sorts on the high part first, then the low part. e (high 2) is newest. b and d
    // both have low 9 and keep their blob order, so b comes before d. c (7) and a (5) follow.
    const Bytes blob = RawBlob()
                           .record(u"a", u"p", u"", 5, 1)
                           .record(u"b", u"p", u"", 9, 1)
                           .record(u"c", u"p", u"", 7, 1)
                           .record(u"d", u"p", u"", 9, 1)
                           .record(u"e", u"p", u"", 0, 2)  // the high part counts first
                           .end_mark()
                           .padded();
    ASSERT_EQ(1, parse_sso_blob(blob.data(), size_of(blob), nullptr, nullptr));
    const std::u16string expected[] = {u"e", u"b", u"d", u"c", u"a"};
    ASSERT_EQ(5u, sso::sso_account_count());
    for (int i = 0; i < 5; ++i) EXPECT_EQ(expected[i], name_at(i)) << i;
    // Positions outside 0..count-1 give an empty name and a null account.
    EXPECT_EQ(u"", name_at(-1));
    EXPECT_EQ(u"", name_at(5));
    EXPECT_EQ(nullptr, sso::sso_account_at(5));
}

TEST_F(SsoTest, EmptyUserIdIsRefusedAndTheOthersStay) {
    Bytes blob = blob_with({{u"ann", u"pw", u"DOM"}});
    // The empty user id is refused with a log line naming the domain. The existing account is
    // untouched.
    update_gina_data(blob.data(), size_of(blob), u"", u"pw2", u"DOM", 99, 2);
    ASSERT_EQ(1u, sso::sso_account_count());
    EXPECT_EQ(u"DOM\\ann", name_at(0));
    EXPECT_TRUE(log_has("Unable to add new SSO data. User id is empty. Domain: DOM")) << log_text();
}

TEST_F(SsoTest, OverlongAccountIsRefusedAndTheOthersStay) {
    Bytes blob = blob_with({{u"ann", u"pw", u""}});
    // A 512-character password is refused, and ann stays as the only account.
    const std::u16string long_password(512, u'p');
    update_gina_data(blob.data(), size_of(blob), u"bob", long_password.c_str(), u"", 99, 2);
    ASSERT_EQ(1u, sso::sso_account_count());
    EXPECT_EQ(u"ann", name_at(0));
}

TEST_F(SsoTest, PasswordNeverReachesTheLog) {
    Bytes blob = blob_with({{u"bob", u"Pa55-word!", u"DOM"}, {u"ann", u"An-Secret9", u""}});
    sso::delete_sso_account(blob.data(), size_of(blob), u"ann");
    const std::string log = log_text();
    // The call is logged with "xxxxx" in place of the password.
    EXPECT_NE(std::string::npos, log.find("update_gina_data(bob, xxxxx, DOM)")) << log;
    EXPECT_EQ(std::string::npos, log.find("Pa55-word!"));
    EXPECT_EQ(std::string::npos, log.find("An-Secret9"));
}

// 101 distinct accounts: the table and the blob keep the 100 newest, the one just added among them.
TEST_F(SsoTest, HundredAndFirstAccountDropsTheLeastRecentlyUsed) {
    // Each user is named u000 to u100 with three digits, e.g. i=7 gives "u007". The low time is
    // 1000+i, so u100 is the newest and u000 the oldest.
    Bytes blob(sso::sso_blob_size, 0);
    for (int i = 0; i <= 100; ++i) {
        const std::u16string user = u"u" + std::u16string(1, static_cast<char16_t>(u'0' + i / 100)) +
                                    static_cast<char16_t>(u'0' + i / 10 % 10) + static_cast<char16_t>(u'0' + i % 10);
        update_gina_data(blob.data(), size_of(blob), user.c_str(), u"p", u"", static_cast<std::uint32_t>(1000 + i), 1);
    }
    ASSERT_EQ(100u, sso::sso_account_count());
    EXPECT_EQ(u"u100", name_at(0));
    EXPECT_EQ(u"u001", name_at(99));
    std::uint32_t length = 0;
    // The dropped account is gone from the blob as well as the table. Re-parsing the blob still
    // gives exactly 100 entries.
    EXPECT_EQ(sso::sso_not_found, sso::find_sso_account(blob.data(), size_of(blob), u"u000", &length));
    ASSERT_EQ(1, parse_sso_blob(blob.data(), size_of(blob), nullptr, nullptr));
    EXPECT_EQ(100u, sso::sso_account_count());
}

// Accounts of 428 bytes: nine fill the blob, the tenth pushes the oldest out.
TEST_F(SsoTest, FullBlobDropsTheLeastRecentlyUsedForTheNewAccount) {
    // Each account takes 428 bytes: user "usrN" 2+8+2, password 2+400+2, empty domain 2+0+2, and 8
    // bytes of time. Nine fit, so adding usr9 drops usr0, the oldest.
    Bytes blob(sso::sso_blob_size, 0);
    const std::u16string password(200, u'x');
    for (int i = 0; i < 10; ++i) {
        const std::u16string user = u"usr" + std::u16string(1, static_cast<char16_t>(u'0' + i));
        update_gina_data(blob.data(), size_of(blob), user.c_str(), password.c_str(), u"", static_cast<std::uint32_t>(1000 + i), 1);
    }
    ASSERT_EQ(9u, sso::sso_account_count());
    EXPECT_EQ(u"usr9", name_at(0));
    EXPECT_EQ(u"usr1", name_at(8));
    EXPECT_TRUE(log_has("SSO data is full: 1 least recently used account(s) dropped.")) << log_text();
    // After the drop the blob is still well formed enough to parse.
    ASSERT_EQ(1, parse_sso_blob(blob.data(), size_of(blob), nullptr, nullptr));
}

TEST_F(SsoTest, DefaultNamePicksTheLastMatchingEntry) {
    // After the parse the table is bob(9), ann p3(7), ann p1(5). Indexes are table position plus
    // one, and 0 means no match.
    const Bytes blob = RawBlob()
                           .record(u"ann", u"p1", u"", 5)
                           .record(u"bob", u"p2", u"DOM", 9)
                           .record(u"ann", u"p3", u"", 7)
                           .end_mark()
                           .padded();
    struct Case {
        const char16_t* name;
        std::uint32_t index;
    } cases[] = {{u"ANN", 3}, {u"dom\\bob", 1}, {u"bob", 0}, {u"", 0}, {nullptr, 0}};
    for (const auto& c : cases) {
        std::uint32_t index = 77;
        ASSERT_EQ(1, parse_sso_blob(blob.data(), size_of(blob), c.name, &index));
        EXPECT_EQ(c.index, index);
    }
}

TEST_F(SsoTest, ChosenAccountBecomesTheDefaultUser) {
    // ann's domain "PC1" is the computer name. Choosing her sets the default user to the bare
    // "ann", while bob keeps "DOM\bob".
    const Bytes blob = RawBlob().record(u"ann", u"p1", u"PC1", 5).record(u"bob", u"p2", u"DOM", 9).end_mark().padded();
    struct Case {
        const char16_t* name;
        std::u16string default_user;
    } cases[] = {{u"pc1\\ann", u"ann"}, {u"dom\\bob", u"DOM\\bob"}};
    for (const auto& c : cases) {
        reset_process_state();
        std::uint32_t index = 0;
        ASSERT_EQ(1, parse_sso_blob(blob.data(), size_of(blob), c.name, &index));
        ASSERT_NE(0u, index);
        char16_t name[512] = {};
        dvx::logon::get_default_user(name, sizeof name);
        EXPECT_EQ(c.default_user, std::u16string(name));
    }
}

// Each parameter pairs an edition's platform name with the index expected when no account matches.
class SsoPlatformTest : public SsoTest, public ::testing::WithParamInterface<std::pair<const char*, std::uint32_t>> {
protected:
    sim::Config config() const override { return sim::demo_config(GetParam().first); }
};

// Without a match the token editions take the newest account; the registry edition takes none.
TEST_P(SsoPlatformTest, UnmatchedDefaultName) {
    // "carol" matches neither account. The test expects 0 on "Software" and 1, the newest account,
    // on the other editions.
    const Bytes blob = RawBlob().record(u"ann", u"p1", u"", 5).record(u"bob", u"p2", u"", 9).end_mark().padded();
    std::uint32_t index = 77;
    ASSERT_EQ(1, parse_sso_blob(blob.data(), size_of(blob), u"carol", &index));
    EXPECT_EQ(GetParam().second, index);
}

// "Software" expects 0, and every other listed edition expects 1.
INSTANTIATE_TEST_SUITE_P(Editions, SsoPlatformTest,
                         ::testing::Values(std::pair<const char*, std::uint32_t>{"Software", 0},
                                           std::pair<const char*, std::uint32_t>{"E-Tessera", 1},
                                           std::pair<const char*, std::uint32_t>{"BIO", 1},
                                           std::pair<const char*, std::uint32_t>{"Bastion", 1},
                                           std::pair<const char*, std::uint32_t>{"Roamer", 1}));

}  // namespace
}  // namespace sso_test
