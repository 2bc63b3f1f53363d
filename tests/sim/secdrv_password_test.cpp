// Passwords in the simulated driver: the logon verifier relation, the password check, both
// change generations and the token's change and re-authentication.
#include <cstring>

#include "driver/crypto/builtin_keys.h"
#include "platform/host/registry_store.h"
#include "platform/registry.h"
#include "secdrv_fixture.h"

namespace secdrv_test {
namespace {

// Adds helpers that rebuild the driver's password values from outside, using only requests the
// driver answers.
class PasswordTest : public SecDrvTest {
protected:
    // OWF128 composed from four extended DES requests, the way the product builds it.
    Key16 owf128(platform::Handle h, std::uint32_t pid, const Bytes& x) {
        const Bytes zero_iv(8, 0);
        // Each step encrypts one 8-byte block in ECB mode (mode 0) with one of the four default
        // OWF keys and a zero IV.
        auto enc = [&](const std::uint8_t* in, int key) {
            const Bytes k(driver::default_owf_keys[key].begin(), driver::default_owf_keys[key].end());
            Bytes out;
            EXPECT_EQ(0u, des_op(h, pid, crypto_xdes_encrypt, k, zero_iv, 0, Bytes(in, in + 8), &out));
            return out;
        };
        // x must hold at least 16 bytes; its two halves are encrypted with keys 0 and 1.
        const Bytes o1 = enc(x.data(), 0), o2 = enc(x.data() + 8, 1);
        Bytes m(16);
        // m is o1[4..8), then all of o2, then o1[0..4).
        std::memcpy(m.data(), o1.data() + 4, 4);
        std::memcpy(m.data() + 4, o2.data(), 8);
        std::memcpy(m.data() + 12, o1.data(), 4);
        // The halves of m are encrypted with key 3 and then key 2, and each result is XORed back
        // onto its half of m.
        const Bytes p1 = enc(m.data(), 3), p2 = enc(m.data() + 8, 2);
        Bytes w(16);
        for (std::size_t i = 0; i < 8; ++i) w[i] = p1[i] ^ m[i], w[8 + i] = p2[i] ^ m[8 + i];
        Key16 out{};
        // The result is w rotated right by four bytes: w[12..16) followed by w[0..12).
        std::memcpy(out.data(), w.data() + 12, 4);
        std::memcpy(out.data() + 4, w.data(), 12);
        return out;
    }

    std::uint32_t verify(platform::Handle h, const std::string& user, const std::string& password) {
        // The copies keep their terminators. Both lengths sent include them, which the driver
        // requires.
        const std::string u = user, p = password;  // c_str() gives the terminator
        platform::BufferAddress ua(u.c_str(), u.size() + 1), pa(p.c_str(), p.size() + 1);
        Request r(QRVSEC_VERIFY_PASSWORD);
        r.put(8, ua.address());
        r.put(12, static_cast<std::uint32_t>(u.size() + 1));
        r.put(16, pa.address());
        r.put(20, static_cast<std::uint32_t>(p.size() + 1));
        return run(h, r);
    }

    // Generation 5 (33-byte password fields) or 4 (17-byte fields); result value 1 out.
    std::uint32_t change(platform::Handle h, int generation, const std::string& user, const std::string& old_pw,
                         const std::string& new_pw, std::uint32_t* result1 = nullptr) {
        // The user goes at offset 8 (at most 16 bytes), the old password at 25 and the new one at
        // 25 + field. The result field follows both passwords: 25 + 2 * 33 = 91 for generation 5
        // and 25 + 2 * 17 = 59 for generation 4. Each password is cut to field - 1 bytes, so the
        // zeroed block always leaves a terminator.
        const std::size_t field = generation == 5 ? 33 : 17;
        Request r(generation == 5 ? QRVSEC_CHANGE_PASSWORD : QRVSEC_CHANGE_PASSWORD_V4, 0);
        std::memcpy(r.b.data() + 8, user.data(), std::min<std::size_t>(user.size(), 16));
        std::memcpy(r.b.data() + 25, old_pw.data(), std::min(old_pw.size(), field - 1));
        std::memcpy(r.b.data() + 25 + field, new_pw.data(), std::min(new_pw.size(), field - 1));
        const std::uint32_t s = run(h, r);
        if (result1) *result1 = r.get(generation == 5 ? 91 : 59);
        return s;
    }

    // The verifier is the 16 bytes at offset 52 of the 105-byte reply to tag 0x71CE.
    Key16 reported_verifier(platform::Handle h) {
        Bytes buf;
        EXPECT_EQ(0u, tag_query(h, 0x71CE, &buf, 105));
        Key16 v{};
        std::memcpy(v.data(), buf.data() + 52, 16);
        return v;
    }
};

// Checks the stated relation: OWF128 of the password padded to 16 bytes, XORed with the user id
// zero-padded to 16 bytes, and passed through OWF128 again, must equal the verifier the driver
// reports.
TEST_F(PasswordTest, LogonVerifierIsOwfOfOwfOfThePaddedPasswordXorUserId) {
    struct Case {
        std::string password, first16;
    } cases[] = {
        {"abc", "abcabcabcabcabca"},                      // repeated until 16 bytes
        {"Secret12", "Secret12Secret12"},
        {"a-very-long-password-beyond-16", "a-very-long-pass"},
    };
    const auto h = open();
    const std::uint32_t pid = assign_pid(h);
    for (const auto& c : cases) {
        drv->config().password = c.password;
        const Key16 hp = owf128(h, pid, bytes_of(c.first16));
        Bytes x(16, 0);
        const std::string user = drv->config().user_id;
        for (std::size_t i = 0; i < 16; ++i)
            x[i] = static_cast<std::uint8_t>(hp[i] ^ (i < user.size() ? static_cast<std::uint8_t>(user[i]) : 0));
        EXPECT_EQ(owf128(h, pid, x), reported_verifier(h)) << c.password;
    }
}

TEST_F(PasswordTest, OwfKeysMayComeFromTheRegistryLikeTheProducts) {
    const Key16 with_defaults = drv->logon_verifier();
    drv->config().owf_keys_from_registry = true;
    // The flag alone changes nothing while the registry holds no key values.
    EXPECT_EQ(with_defaults, drv->logon_verifier());  // no values: the defaults apply
    auto& reg = host::machine().registry();
    // A 15-byte value is not a valid key and is ignored. The 16-byte value that follows does
    // replace key 3 and changes the verifier.
    reg.set(platform::hkey_local_machine, "Software\\Brenhold\\Dorvanix", "OwfKey3", platform::reg_binary, Bytes(15, 1));
    EXPECT_EQ(with_defaults, drv->logon_verifier());  // malformed: ignored
    reg.set(platform::hkey_local_machine, "Software\\Brenhold\\Dorvanix", "OwfKey3", platform::reg_binary, Bytes(16, 1));
    EXPECT_NE(with_defaults, drv->logon_verifier());
}

TEST_F(PasswordTest, VerifyPasswordChecksUserAndPassword) {
    const auto h = open();
    EXPECT_EQ(0u, verify(h, "alice", "Secret12"));
    EXPECT_EQ(status::wrong_password, verify(h, "alice", "secret12"));
    EXPECT_EQ(status::invalid_user, verify(h, "bob", "Secret12"));
    // By default both names and passwords compare with case.
    EXPECT_EQ(status::invalid_user, verify(h, "ALICE", "Secret12"));
    // With case conversion to lower case both compare without regard to case.
    drv->config().case_user_id = drv->config().case_password = 1;
    EXPECT_EQ(0u, verify(h, "ALICE", "SECRET12"));

    // A length that does not end on the terminator is refused.
    const std::string u = "alice", p = "Secret12";
    platform::BufferAddress ua(u.c_str(), u.size() + 1), pa(p.c_str(), p.size() + 1);
    Request r(QRVSEC_VERIFY_PASSWORD);
    r.put(8, ua.address());
    // 5 and 9 are the lengths without the terminators, so neither string ends on its terminator.
    r.put(12, 5);
    r.put(16, pa.address());
    r.put(20, 9);
    EXPECT_EQ(status::invalid_parameter, run(h, r));

    // With pre-boot logon off the driver reports the check as not available.
    drv->config().preboot_logon = false;
    EXPECT_EQ(status::not_available, verify(h, "alice", "Secret12"));
}

TEST_F(PasswordTest, ChangeChecksTheOldPasswordAndStoresTheNewOne) {
    const auto h = open();
    assign_pid(h);
    const Key16 before = reported_verifier(h);
    EXPECT_EQ(status::wrong_password, change(h, 5, "alice", "wrong", "NewPass34"));
    EXPECT_EQ(status::invalid_user, change(h, 5, "bob", "Secret12", "NewPass34"));
    EXPECT_EQ(status::password_recently_used, change(h, 5, "alice", "Secret12", "Secret12"));
    drv->config().min_password_length = 6;
    std::uint32_t limit = 0;
    // The refusal reports the configured minimum, 6, in the result field. After all these failures
    // the stored password is unchanged.
    EXPECT_EQ(status::password_length, change(h, 5, "alice", "Secret12", "abc", &limit));
    EXPECT_EQ(6u, limit);
    EXPECT_EQ("Secret12", drv->config().password);

    // A 32-character password fits the generation-5 field.
    const std::string long_pw = "0123456789abcdefghijklmnopqrstuv";
    ASSERT_EQ(0u, change(h, 5, "alice", "Secret12", long_pw, &limit));
    EXPECT_EQ(0u, limit);
    EXPECT_EQ(status::wrong_password, verify(h, "alice", "Secret12"));
    EXPECT_EQ(0u, verify(h, "alice", long_pw));
    EXPECT_NE(before, reported_verifier(h));
    EXPECT_EQ(drv->logon_verifier(), reported_verifier(h));
    // The old password is in the history and may not come back.
    EXPECT_EQ(status::password_recently_used, change(h, 5, "alice", long_pw, "Secret12"));
    // With this change strategy the driver refuses the change itself, even with a correct old
    // password.
    drv->config().change_strategy = 0x02;
    EXPECT_EQ(status::access_denied, change(h, 5, "alice", long_pw, "Other99x"));
}

TEST_F(PasswordTest, GenerationDecidesWhichRequestsTheDriverKnows) {
    drv->config().driver_generation = 4;
    const auto h = open();
    assign_pid(h);
    Bytes buf;
    // A generation-4 driver answers the tag 0x80CE query, the password check and the generation-5
    // change with invalid_function.
    EXPECT_EQ(status::invalid_function, tag_query(h, 0x80CE, &buf, 105));
    EXPECT_EQ(status::invalid_function, verify(h, "alice", "Secret12"));
    EXPECT_EQ(status::invalid_function, change(h, 5, "alice", "Secret12", "Another1"));
    const Key16 before = reported_verifier(h);
    ASSERT_EQ(0u, change(h, 4, "alice", "Secret12", "Another1"));
    EXPECT_EQ("Another1", drv->config().password);
    EXPECT_NE(before, reported_verifier(h));  // the older-driver check follows the new password
    // Generation 4 carries at most 16 characters: the product sends the first 16 of a longer one.
    ASSERT_EQ(0u, change(h, 4, "alice", "Another1", "0123456789abcdefXYZ"));
    EXPECT_EQ("0123456789abcdef", drv->config().password);
}

TEST_F(PasswordTest, TokenReauthenticationLocksAfterWrongPasswordsAndTokenChangeStores) {
    auto& cfg = drv->config();
    // Card status 1 enables the token sub-functions used below.
    cfg.card_status = 1;
    const auto h = open();
    const std::uint32_t pid = assign_pid(h);
    // Sends sub-function 19 with the user at byte 4 and the password at byte 20, cut to 16 bytes.
    // The outer status must be 0; the token result comes back in the sub-status.
    auto reauth = [&](const std::string& password) {
        Bytes in(36, 0);
        std::memcpy(in.data() + 4, "alice", 5);
        std::memcpy(in.data() + 20, password.data(), std::min<std::size_t>(password.size(), 16));
        Bytes none;
        std::uint32_t sub = 0;
        EXPECT_EQ(0u, low_level(h, pid, 19, in, &none, &sub));
        return sub;
    };
    // Sends sub-function 26 with the old password at byte 0 and the new one at byte 16. Both are
    // copied in full, so neither may exceed 16 bytes.
    auto token_change = [&](const std::string& old_pw, const std::string& new_pw) {
        Bytes in(32, 0);
        std::memcpy(in.data(), old_pw.data(), old_pw.size());
        std::memcpy(in.data() + 16, new_pw.data(), new_pw.size());
        Bytes none;
        std::uint32_t sub = 0;
        EXPECT_EQ(0u, low_level(h, pid, 26, in, &none, &sub));
        return sub;
    };
    EXPECT_EQ(status::token_wrong_password, reauth("nope"));
    EXPECT_EQ(0u, reauth("Secret12"));  // resets the counter
    EXPECT_EQ(status::token_wrong_password, token_change("nope", "Fresh123"));
    EXPECT_EQ(status::token_same_password, token_change("Secret12", "Secret12"));
    EXPECT_EQ(0u, token_change("Secret12", "Fresh123"));
    EXPECT_EQ(status::token_recently_used, token_change("Fresh123", "Secret12"));
    EXPECT_EQ(0u, reauth("Fresh123"));
    // The counter was reset by the successful re-authentication before this. Two wrong passwords
    // are rejected and the third locks the token, after which even the correct password stays
    // refused.
    EXPECT_EQ(status::token_wrong_password, reauth("Secret12"));
    EXPECT_EQ(status::token_wrong_password, reauth("Secret12"));
    EXPECT_EQ(status::token_locked, reauth("Secret12"));
    EXPECT_EQ(status::token_locked, reauth("Fresh123"));  // locked for good
}

}  // namespace
}  // namespace secdrv_test
