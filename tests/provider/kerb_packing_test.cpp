// The packed Kerberos requests byte for byte, and the protection of the passwords in them.
#include "provider/kerb_packing.h"

#include <gtest/gtest.h>

#include <span>
#include <string>

#include "platform/host/machine.h"
#include "platform/host/protected_password.h"
#include "util/byte_cursor.h"

namespace provider_test {
namespace {

namespace com = dvx::com;
namespace provider = dvx::provider;
using dvx::util::ByteReader;

// Each test installs a fresh simulated machine and counts the COM task-memory blocks outstanding
// right after. TearDown expects the same count, so every buffer and string the packing calls hand
// out must be freed inside the test, with free_secret_buffer or free_secret_string.
class KerbPackingTest : public ::testing::Test {
protected:
    void SetUp() override { dvx::host::install_machine(); blocks_ = dvx::host::task_memory_blocks(); }
    void TearDown() override {
        EXPECT_EQ(blocks_, dvx::host::task_memory_blocks());
        dvx::host::uninstall_machine();
    }
    std::size_t blocks_ = 0;
};

// One counted string as it lies in a packed header: a 16-bit byte length, a 16-bit maximum, and a
// 32-bit offset from the start of the buffer to where its UTF-16 text begins.
struct Field {
    std::uint16_t length, maximum;
    std::uint32_t offset;
};

// Reads the eight bytes in header order, little-endian, advancing the reader. Braced
// initialisation evaluates the three reads left to right, so the fields match the bytes.
Field field(ByteReader& r) {
    Field f{r.le16(), r.le16(), r.le32()};
    return f;
}

// Uses a fresh reader so the header reader's position is untouched. The length counts bytes, so
// halving it gives characters: the 10 bytes of "alice" read as 5.
std::u16string text_at(std::span<const std::uint8_t> packed, const Field& f) {
    ByteReader r(packed);
    return r.seek(f.offset).utf16le(f.length / 2u);
}

// Returns a copy of what ProtectPasswordCopy hands out and frees the original at once. A null
// result reads as an empty string.
std::u16string protect(const char16_t* password, std::uint32_t scenario = com::CPUS_LOGON) {
    com::PWSTR out = nullptr;
    EXPECT_EQ(com::S_OK, provider::ProtectPasswordCopy(password, scenario, &out));
    std::u16string text(out ? out : u"");
    provider::free_secret_string(out);
    return text;
}

// The protected text is made once, and its length n fixes the packed size: 36 header bytes, then
// "dom" (6 bytes), "alice" (10 bytes) and 2n bytes of password, laid end to end in that order.
TEST_F(KerbPackingTest, InteractiveLogonOfDomAliceByScenario) {
    const std::u16string protected_password = protect(u"Secret-1");
    const std::size_t n = protected_password.size();
    struct Case {
        std::uint32_t scenario;
        std::uint32_t message_type;
    };
    // Logon and the credential prompt pack message type 2 and unlock packs 7; the rest of the
    // layout is the same for all three.
    for (const Case c : {Case{com::CPUS_LOGON, 2}, Case{com::CPUS_UNLOCK_WORKSTATION, 7}, Case{com::CPUS_CREDUI, 2}}) {
        SCOPED_TRACE(c.scenario);
        provider::KerbInteractiveLogonRequest request;
        ASSERT_EQ(com::S_OK, provider::KerbInteractiveUnlockLogonInit(u"dom", u"alice", protected_password.c_str(),
                                                                       c.scenario, &request));
        std::uint8_t* buffer = nullptr;
        std::uint32_t size = 0;
        ASSERT_EQ(com::S_OK, provider::KerbLogonRequestPack(request, &buffer, &size));
        // Worked offsets for the checks below: the domain is at 36, the user at 36+6=42, and the
        // password at 42+10=52.
        ASSERT_EQ(36 + 6 + 10 + 2 * n, size);
        const std::span<const std::uint8_t> packed(buffer, size);
        ByteReader r(packed);
        EXPECT_EQ(c.message_type, r.le32());
        const Field domain = field(r), user = field(r), password = field(r);
        // The eight bytes after the three counted strings are zero in every scenario here.
        EXPECT_EQ(0u, r.le64());
        EXPECT_EQ((Field{6, 6, 36}.offset), domain.offset);
        EXPECT_EQ(6u, domain.maximum);
        EXPECT_EQ(42u, user.offset);
        EXPECT_EQ(10u, user.length);
        EXPECT_EQ(52u, password.offset);
        EXPECT_EQ(2 * n, password.length);
        EXPECT_EQ(u"dom", text_at(packed, domain));
        EXPECT_EQ(u"alice", text_at(packed, user));
        EXPECT_EQ(protected_password, text_at(packed, password));
        // The buffer holds the protected form; unprotecting it gives back the typed text. value_or
        // turns a failed unprotect into a mismatch, not a crash.
        EXPECT_EQ(u"Secret-1", dvx::host::unprotect_password(text_at(packed, password)).value_or(u""));
        provider::free_secret_buffer(buffer, size);
    }
    provider::KerbInteractiveLogonRequest request;
    // Any scenario other than the three above is refused with E_FAIL.
    for (std::uint32_t other : {0u, 3u, 5u, 6u})
        EXPECT_EQ(com::E_FAIL, provider::KerbInteractiveUnlockLogonInit(u"d", u"u", u"p", other, &request));
}

// The change header is the type, four counted strings, a byte set to 1 and three zero bytes, 40 in
// all. With an empty domain the text area starts at 40 with "bob" (6 bytes), so the old password
// is at 46 and the new one follows it.
TEST_F(KerbPackingTest, ChangePasswordOfBobWithAnEmptyDomain) {
    const std::u16string a = protect(u"old-pw", com::CPUS_CHANGE_PASSWORD);
    const std::u16string b = protect(u"new-password", com::CPUS_CHANGE_PASSWORD);
    provider::KerbChangePasswordRequest request;
    ASSERT_EQ(com::S_OK, provider::KerbInteractiveChangePasswordInit(u"", u"bob", a.c_str(), b.c_str(),
                                                                      com::CPUS_CHANGE_PASSWORD, &request));
    std::uint8_t* buffer = nullptr;
    std::uint32_t size = 0;
    ASSERT_EQ(com::S_OK, provider::KerbChangePasswordPack(request, &buffer, &size));
    ASSERT_EQ(40 + 0 + 6 + 2 * a.size() + 2 * b.size(), size);
    const std::span<const std::uint8_t> packed(buffer, size);
    ByteReader r(packed);
    EXPECT_EQ(7u, r.le32());
    const Field domain = field(r), account = field(r), old_password = field(r), new_password = field(r);
    EXPECT_EQ(1u, r.u8());
    EXPECT_EQ(0u, r.u8() | r.u8() | r.u8());
    // An empty domain still gets an offset: the start of the text area, which it shares with the
    // account that follows.
    EXPECT_EQ(40u, domain.offset);
    EXPECT_EQ(0u, domain.length);
    EXPECT_EQ(40u, account.offset);
    EXPECT_EQ(u"bob", text_at(packed, account));
    EXPECT_EQ(46u, old_password.offset);
    EXPECT_EQ(a, text_at(packed, old_password));
    EXPECT_EQ(46u + 2 * a.size(), new_password.offset);
    EXPECT_EQ(b, text_at(packed, new_password));
    provider::free_secret_buffer(buffer, size);

    // Change init accepts only the change-password scenario.
    EXPECT_EQ(com::E_FAIL, provider::KerbInteractiveChangePasswordInit(u"", u"bob", a.c_str(), b.c_str(),
                                                                        com::CPUS_LOGON, &request));
}

// Protection is applied at most once. Already protected input comes back unchanged, the credential
// prompt returns plain text, and empty or null input gives an empty string.
TEST_F(KerbPackingTest, PasswordProtectionByCase) {
    const std::u16string once = protect(u"Secret-1");
    EXPECT_TRUE(dvx::host::is_protected_password(once));
    EXPECT_EQ(std::u16string::npos, once.find(u"Secret-1"));
    EXPECT_EQ(once, protect(once.c_str())) << "already protected: copied, not protected twice";
    EXPECT_EQ(u"Secret-1", protect(u"Secret-1", com::CPUS_CREDUI)) << "the credential prompt never protects";
    EXPECT_EQ(u"", protect(u""));
    EXPECT_EQ(u"", protect(nullptr));
}

// Counted lengths are 16-bit byte counts, so 32767 characters give 65534 bytes and fit, while
// 32768 give 65536 and overflow. From 65535 characters on, the input is refused as an invalid
// argument instead.
TEST_F(KerbPackingTest, CountedStringLimits) {
    struct Case {
        std::size_t chars;
        com::HRESULT result;
    };
    for (const Case c : {Case{0, com::S_OK}, Case{32767, com::S_OK}, Case{32768, provider::hresult_arithmetic_overflow},
                         Case{65534, provider::hresult_arithmetic_overflow}, Case{65535, com::E_INVALIDARG},
                         Case{70000, com::E_INVALIDARG}}) {
        SCOPED_TRACE(c.chars);
        const std::u16string text(c.chars, u'x');
        provider::CountedString s;
        EXPECT_EQ(c.result, provider::make_counted_string(text.c_str(), &s));
        if (c.result == com::S_OK) {
            EXPECT_EQ(2 * c.chars, s.length);
        }
    }
    provider::CountedString s;
    // A null string is refused.
    EXPECT_EQ(com::E_INVALIDARG, provider::make_counted_string(nullptr, &s));
    provider::KerbInteractiveLogonRequest request;
    // 40000 characters make 80000 bytes, past the 16-bit length, so the init call passes the
    // overflow error on.
    const std::u16string long_user(40000, u'u');
    EXPECT_EQ(provider::hresult_arithmetic_overflow,
              provider::KerbInteractiveUnlockLogonInit(u"d", long_user.c_str(), u"p", com::CPUS_LOGON, &request));
}

TEST_F(KerbPackingTest, NegotiatePackage) {
    // Preset to a value the call must overwrite, so a call that returns S_OK without writing is
    // caught.
    std::uint32_t package = 0xFFFF;
    EXPECT_EQ(com::S_OK, provider::RetrieveNegotiateAuthPackage(&package));
    EXPECT_EQ(dvx::host::negotiate_package_id, package);
}

}  // namespace
}  // namespace provider_test
