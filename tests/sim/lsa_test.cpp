// The simulated LSA against packed requests built here with the byte cursor, independently of
// the product's packing code.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "lsa/lsa_sim.h"
#include "platform/host/protected_password.h"
#include "util/byte_cursor.h"

namespace dvx::sim::lsa {
namespace {

// Builds a request as the LSA is expected to parse it. It writes a 32-bit type, then for each text
// a 16-bit length, a 16-bit maximum length and a 32-bit offset, then a header tail, then the
// UTF-16LE texts back to back starting at offset header. With three texts, 4 + 3*8 = 28 bytes plus
// an 8-byte zero field fill a 36-byte header. With four texts, 4 + 4*8 = 36 bytes plus the
// impersonation byte and 3 skipped bytes fill 40.
std::vector<std::uint8_t> pack(std::uint32_t type, std::size_t header, const std::vector<std::u16string>& texts,
                               bool impersonating = false) {
    std::size_t size = header;
    for (const auto& t : texts) size += 2 * t.size();
    std::vector<std::uint8_t> out(size);
    util::ByteWriter w(out);
    w.le32(type);
    std::size_t offset = header;
    for (const auto& t : texts) {
        // Length and maximum length are both the byte count, which is twice the char16_t count.
        w.le16(static_cast<std::uint16_t>(2 * t.size())).le16(static_cast<std::uint16_t>(2 * t.size()));
        w.le32(static_cast<std::uint32_t>(offset));
        offset += 2 * t.size();
    }
    // Only 36 (logon) and 40 (change) are used; any other header size would take the second
    // branch.
    if (header == 36) w.le64(0);
    else w.u8(impersonating ? 1 : 0).skip(3);
    for (const auto& t : texts)
        for (char16_t c : t) w.le16(static_cast<std::uint16_t>(c));
    // The buffer was sized exactly, so the writer should still report ok after every field is
    // written.
    EXPECT_TRUE(w.ok());
    return out;
}

std::vector<std::uint8_t> logon(const std::u16string& domain, const std::u16string& user,
                                const std::u16string& password, std::uint32_t type = kerb_interactive_logon) {
    // The password is passed through host::protect_password before packing; a separate test sends
    // the plain form.
    return pack(type, 36, {domain, user, host::protect_password(password)});
}

std::vector<std::uint8_t> change(const std::u16string& domain, const std::u16string& user,
                                 const std::u16string& old_pw, const std::u16string& new_pw) {
    // Both passwords are protected, and the impersonation byte is set.
    return pack(kerb_change_password_message, 40,
                {domain, user, host::protect_password(old_pw), host::protect_password(new_pw)}, true);
}

class LsaTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        Account* a = nullptr;
        // put returns the created account through a, so each flag set below lands on the account
        // just added: dora disabled, eve expired, mia must change. bob is stored without a domain.
        ASSERT_TRUE(db.put("CORP\\alice", u"Alice-1", &error, &a));
        ASSERT_TRUE(db.put("bob", u"Bob-1", &error, &a));
        ASSERT_TRUE(db.put("CORP\\dora", u"Dora-1", &error, &a));
        a->disabled = true;
        ASSERT_TRUE(db.put("CORP\\eve", u"Eve-1", &error, &a));
        a->expired = true;
        ASSERT_TRUE(db.put("CORP\\mia", u"Mia-1", &error, &a));
        a->must_change = true;
    }
    AccountDatabase db;
};

TEST_F(LsaTest, AnswersLogonsAsWindowsWould) {
    struct Case {
        std::u16string domain, user, password;
        Answer expected;
    } cases[] = {
        {u"CORP", u"alice", u"Alice-1", {}},
        {u"corp", u"ALICE", u"Alice-1", {}},
        {u"CORP", u"alice", u"alice-1", {status_logon_failure, 0}},
        {u"CORP", u"nobody", u"Alice-1", {status_logon_failure, 0}},
        {u"", u"bob", u"Bob-1", {}},
        {u"DVX-PC", u"bob", u"Bob-1", {}},
        {u"OTHER", u"bob", u"Bob-1", {status_logon_failure, 0}},
        {u"CORP", u"dora", u"Dora-1", {status_account_restriction, status_account_disabled}},
        {u"CORP", u"dora", u"wrong", {status_logon_failure, 0}},
        {u"CORP", u"eve", u"Eve-1", {status_account_restriction, status_password_expired}},
        {u"CORP", u"mia", u"Mia-1", {status_password_must_change, 0}},
    };
    // Each case is sent as both an interactive and a workstation-unlock logon, and the two must
    // answer alike. The table shows that domain and user match case-insensitively and passwords
    // case-sensitively. It also shows that the domainless bob is found with an empty domain or
    // DVX-PC but not OTHER. Account state is reported only after the password matches, so dora
    // with a wrong password gets a plain logon failure.
    for (const auto& c : cases) {
        SCOPED_TRACE(to_utf8(c.user));
        EXPECT_EQ(c.expected, submit(db, negotiate_package, logon(c.domain, c.user, c.password)));
        EXPECT_EQ(c.expected,
                  submit(db, negotiate_package, logon(c.domain, c.user, c.password, kerb_workstation_unlock_logon)));
    }
}

TEST_F(LsaTest, AcceptsAnUnprotectedPasswordAsACredentialPromptSendsIt) {
    EXPECT_EQ(Answer{}, submit(db, negotiate_package, pack(kerb_interactive_logon, 36, {u"CORP", u"alice", u"Alice-1"})));
}

TEST_F(LsaTest, ChangesAPasswordOnlyWithTheRightOldOne) {
    // eve is expired yet may change her password given the right old one. A wrong old password, an
    // unknown user, a disabled account and an empty new password are each refused with their own
    // status.
    EXPECT_EQ((Answer{status_wrong_password, 0}), submit(db, negotiate_package, change(u"CORP", u"eve", u"x", u"New-2")));
    EXPECT_EQ((Answer{status_no_such_user, 0}), submit(db, negotiate_package, change(u"CORP", u"zed", u"x", u"y")));
    EXPECT_EQ((Answer{status_account_disabled, 0}),
              submit(db, negotiate_package, change(u"CORP", u"dora", u"Dora-1", u"New-2")));
    EXPECT_EQ((Answer{status_password_restriction, 0}),
              submit(db, negotiate_package, change(u"CORP", u"eve", u"Eve-1", u"")));

    RequestSummary summary;
    EXPECT_EQ(Answer{}, submit(db, negotiate_package, change(u"CORP", u"eve", u"Eve-1", u"New-2"), &summary));
    // The request summary must name the user but must not contain the new password.
    EXPECT_EQ(std::string::npos, summary.text.find("New-2"));
    EXPECT_NE(std::string::npos, summary.text.find("user 'eve'"));
    // The expiry is over; the old password is gone.
    EXPECT_EQ(Answer{}, submit(db, negotiate_package, logon(u"CORP", u"eve", u"New-2")));
    EXPECT_EQ((Answer{status_logon_failure, 0}), submit(db, negotiate_package, logon(u"CORP", u"eve", u"Eve-1")));
}

TEST_F(LsaTest, RefusesMalformedBuffers) {
    // Each variant alters one field of a good logon, at offsets that follow pack's layout (user
    // descriptor at 12, user offset at 16, password offset at 24). The password offset is set to
    // the buffer size so its bytes lie past the end. The user length becomes an odd 3, the user
    // offset points into the header, and the type becomes an unknown value.
    auto good = logon(u"CORP", u"alice", u"Alice-1");
    auto past_end = good;
    util::ByteWriter(past_end).seek(24).le32(static_cast<std::uint32_t>(good.size()));  // password offset
    auto odd = good;
    util::ByteWriter(odd).seek(12).le16(3).le16(3);  // user length
    auto inside_header = good;
    util::ByteWriter(inside_header).seek(16).le32(8);  // user offset
    auto unknown_type = good;
    util::ByteWriter(unknown_type).le32(99);
    // Also refused are an empty buffer, 3 bytes, and a logon cut at 20 bytes, which ends inside
    // the password descriptor.
    const std::vector<std::uint8_t> cases[] = {{}, {2, 0, 0}, std::vector<std::uint8_t>(good.begin(), good.begin() + 20),
                                               past_end, odd, inside_header, unknown_type};
    for (const auto& c : cases)
        EXPECT_EQ((Answer{status_invalid_parameter, 0}), submit(db, negotiate_package, c));
    // The same good request sent to any package other than negotiate_package is refused.
    EXPECT_EQ((Answer{status_invalid_parameter, 0}), submit(db, negotiate_package + 1, good));
}

TEST(AccountDatabaseFile, KeepsHashesOnlyAndNeverWritesOverAFileThatDidNotParse) {
    // A fixed directory under the temp path, removed first so no leftover account file gets
    // loaded.
    const auto dir = std::filesystem::temp_directory_path() / "lsa_db_test";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "accounts.txt").string();
    std::string error;
    {
        AccountDatabase db(path);
        ASSERT_TRUE(db.load(&error));
        Account* a = nullptr;
        ASSERT_TRUE(db.put("CORP\\alice", u"Canary-77", &error, &a));
        a->expired = true;
        // An empty name and a name with nothing after the backslash are both refused.
        EXPECT_FALSE(db.put("", u"x", &error, &a));
        EXPECT_FALSE(db.put("CORP\\", u"x", &error, &a));
        ASSERT_TRUE(db.save(&error)) << error;
    }
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The saved file holds no plaintext password, yet the reread account still matches it, keeps
    // its expired flag and is found case-insensitively.
    EXPECT_EQ(std::string::npos, text.find("Canary-77"));
    AccountDatabase reread(path);
    ASSERT_TRUE(reread.load(&error));
    ASSERT_NE(nullptr, reread.find("corp\\ALICE"));
    EXPECT_TRUE(reread.find("CORP\\alice")->expired);
    EXPECT_TRUE(AccountDatabase::password_matches(*reread.find("CORP\\alice"), u"Canary-77"));

    // Appends a line that does not parse. load must then fail and name that line, and save must
    // refuse, so the file stays byte-for-byte as before plus the appended line.
    std::ofstream(path, std::ios::app) << "A\tCORP\\bob\tsleepy\t00\t00\n";
    AccountDatabase broken(path);
    EXPECT_FALSE(broken.load(&error));
    EXPECT_NE(std::string::npos, error.find("accounts.txt:4"));
    EXPECT_FALSE(broken.save(&error));
    std::ifstream again(path);
    const std::string after((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text + "A\tCORP\\bob\tsleepy\t00\t00\n", after);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace dvx::sim::lsa
