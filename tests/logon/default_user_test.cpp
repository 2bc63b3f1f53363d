// The default user, the session user, the per-user key and the user-id split, on a machine
// named PC1.
#include <array>
#include <string>

#include "logon/default_user.h"
#include "logon/logon_state.h"
#include "logon/user_id.h"
#include "logon_fixture.h"
#include "platform/process.h"

namespace logon_test {
namespace {

using namespace dvx::logon;

// per_user_key() returns this key under the fixture's settings, as PerUserKey checks.
constexpr const char* alice_key = "Software\\Brenhold\\Credential Provider\\alice";

// bytes is the size handed to get_default_user; the default of 1024 is the 512 characters of
// buffer. The '#' fill means the result ends only where the function wrote a terminator.
std::u16string default_user(std::uint32_t bytes = 1024) {
    std::array<char16_t, 512> buffer{};
    buffer.fill(u'#');
    get_default_user(buffer.data(), bytes);
    return buffer.data();
}

class DefaultUserTest : public LogonTest {
protected:
    void session(std::u16string user, std::u16string domain) {
        dvx::host::machine().set_session_user(std::move(user), std::move(domain));
    }
};

TEST_F(DefaultUserTest, BareNameOnThisComputerFillsTheCacheAndTheRegistry) {
    set_default_user(u"alice");
    // A name with no domain is stored under alice's key and kept in the cache.
    EXPECT_EQ(wide_bytes(u"alice"), value(alice_key, "DefaultUser"));
    EXPECT_EQ(u"alice", logon_state().default_user);
    EXPECT_TRUE(log_has("(2) Set default user to: alice"));
    EXPECT_TRUE(log_has("Computer name: PC1"));
}

TEST_F(DefaultUserTest, DomainNameIsStoredWholeAndLeavesTheCache) {
    set_default_user(u"bob");
    set_default_user(u"DOM\\alice");
    EXPECT_EQ(wide_bytes(u"DOM\\alice"), value(alice_key, "DefaultUser"));
    // The cache keeps the earlier bob, since a name with another domain is not cached.
    EXPECT_EQ(u"bob", logon_state().default_user);
    EXPECT_TRUE(log_has("(3) Set default user to: DOM\\alice"));
    EXPECT_TRUE(log_has("Domain name: DOM"));
}

TEST_F(DefaultUserTest, SplitDecidesWhatIsStored) {
    const struct {
        const char16_t* name;
        const char16_t* stored;
        const char16_t* cache;
    } cases[] = {
        {u"pc1\\carol", u"carol", u"carol"},           // the computer name in any case
        {u"carol@dom.example", u"carol@dom.example", u""},
        {u"\\carol", u"\\carol", u""},
    };
    for (const auto& c : cases) {
        // The name lengths (9, 17 and 6) tell the cases apart.
        SCOPED_TRACE(std::u16string(c.name).size());
        // Each case starts from an empty cache, so "" means the name was not cached.
        reset_logon_state();
        set_default_user(c.name);
        EXPECT_EQ(wide_bytes(c.stored), value(alice_key, "DefaultUser"));
        EXPECT_EQ(c.cache, logon_state().default_user);
    }
}

TEST_F(DefaultUserTest, NobodyLoggedOnPrefersTheCacheOverTheRegistry) {
    registry().set(hkey_local_machine, alice_key, "DefaultUser", 3, wide_bytes(u"zed"));
    EXPECT_EQ(u"zed", default_user());
    EXPECT_TRUE(log_has("Default user from registry: zed"));
    // A non-empty cache wins over the registry value when nobody is logged on.
    logon_state().default_user = u"alice";
    EXPECT_EQ(u"alice", default_user());
    EXPECT_TRUE(log_has("Default user from cache memory: alice"));
}

TEST_F(DefaultUserTest, SessionUserWins) {
    logon_state().default_user = u"alice";
    session(u"bob", u"DOM");
    EXPECT_EQ(u"DOM\\bob", default_user());
    // A session domain equal to the computer name, in any case, gives the bare user.
    session(u"bob", u"pc1");
    EXPECT_EQ(u"bob", default_user());
    EXPECT_TRUE(log_has("Default user: bob"));
}

TEST_F(DefaultUserTest, RegistryValueIsBoundedAndTerminated) {
    // Not terminated and of odd length: read up to what is there.
    Bytes raw = wide_bytes(u"zed");
    // Dropping the 2-byte terminator and adding '!' leaves 7 bytes: z, e and d in UTF-16 and one
    // stray byte, which the read ignores.
    raw.resize(raw.size() - 2);
    raw.push_back('!');
    registry().set(hkey_local_machine, alice_key, "DefaultUser", 3, raw);
    EXPECT_EQ(u"zed", default_user());
    // Longer than the caller's buffer: nothing.
    registry().set(hkey_local_machine, alice_key, "DefaultUser", 3, wide_bytes(std::u16string(600, u'x')));
    EXPECT_EQ(u"", default_user());
    // Exactly filling it.
    registry().set(hkey_local_machine, alice_key, "DefaultUser", 3, wide_bytes(u"abc"));
    // abc with its terminator is 8 bytes, so 8 fits exactly and 6 gives nothing.
    EXPECT_EQ(u"abc", default_user(8));
    EXPECT_EQ(u"", default_user(6));
}

TEST_F(DefaultUserTest, OtherEditionsKeepTheDefaultUserInTheProviderKey) {
    use("Bastion");
    set_default_user(u"alice");
    EXPECT_EQ(wide_bytes(u"alice"), value(provider_key, "DefaultUser"));
    // value finds nothing under alice's key, so this edition writes only the provider key.
    EXPECT_FALSE(value(alice_key, "DefaultUser"));
}

TEST_F(DefaultUserTest, PerUserKey) {
    EXPECT_EQ(alice_key, per_user_key());
    // After the call the key exists in the registry.
    EXPECT_TRUE(registry().key_exists(hkey_local_machine, alice_key));
    cfg().driver_generation = 4;  // the user id of the key information
    cfg().user_id = "carol";
    dvx::driver::reset_driver_state();  // the generation is kept per process
    // With generation 4 the key ends in the configured user id; 16 characters are taken whole.
    EXPECT_EQ(std::string(provider_key) + "\\carol", per_user_key());
    cfg().user_id = "sixteen-chars-id";
    EXPECT_EQ(std::string(provider_key) + "\\sixteen-chars-id", per_user_key());
    cfg().preboot_logon = false;
    // Without preboot logon the provider key itself is used.
    EXPECT_EQ(provider_key, per_user_key());
}

TEST_F(DefaultUserTest, SessionUserCopiesWhatFits) {
    session(u"bob", u"DOMAIN");
    std::array<char16_t, 8> user{}, domain{};
    user.fill(u'#'), domain.fill(u'#');
    get_session_user(user.data(), 16, domain.data(), 12);
    EXPECT_EQ(std::u16string(u"bob"), user.data());
    EXPECT_EQ(u'\0', domain[0]);  // 7 characters do not fit in 12 bytes
    session(u"", u"");
    get_session_user(user.data(), 16, domain.data(), 16);
    // An empty session user leaves just a terminator.
    EXPECT_EQ(u'\0', user[0]);
}

TEST_F(DefaultUserTest, LocalUser) {
    // Empty and null count as local; the computer name matches in any case but only whole, so PC12
    // does not.
    EXPECT_EQ(1, is_local_user(u""));
    EXPECT_EQ(1, is_local_user(nullptr));
    EXPECT_EQ(1, is_local_user(u"pc1"));
    EXPECT_EQ(0, is_local_user(u"PC12"));
    EXPECT_EQ(0, is_local_user(u"DOM"));
}

TEST(UserIdSplit, Rules) {
    // This test has no fixture, so it installs a machine named PC1 itself and removes it at the
    // end.
    dvx::host::MachineConfig machine;
    machine.computer_name = "PC1";
    dvx::host::install_machine(machine);
    const struct {
        const char16_t* text;
        const char16_t* domain;
        const char16_t* user;
    } cases[] = {
        {u"DOM\\alice", u"DOM", u"alice"}, {u"alice@dom.example", u"", u"alice@dom.example"},
        {u"alice", u"PC1", u"alice"},      {u"\\alice", u"", u""},
        {u"@alice", u"", u""},             {u"a@b\\c", u"", u"a@b\\c"},
        {u"DOM\\a@b", u"DOM", u"a@b"},     {u"", u"PC1", u""},
    };
    // Whichever of backslash or @ comes first decides: a backslash splits domain and user, an @
    // keeps the whole text as user with no domain, and either one leading empties both; a bare
    // name or empty text gets PC1 as domain.
    for (const auto& c : cases) {
        const UserId id = split_user_id(c.text);
        EXPECT_EQ(c.domain, id.domain);
        EXPECT_EQ(c.user, id.user);
    }
    dvx::host::uninstall_machine();
}

TEST(UserIdSplit, FixedBuffers) {
    dvx::host::MachineConfig machine;
    machine.computer_name = "PC1";
    dvx::host::install_machine(machine);
    std::array<char16_t, 8> domain{}, user{};
    std::uint32_t dn = 8, un = 8;
    // The counts are in characters with the terminator and come back as the size needed: DOM gives
    // 4 and alice 6.
    EXPECT_EQ(1, split_user_id(u"DOM\\alice", domain.data(), &dn, user.data(), &un));
    EXPECT_EQ(std::u16string(u"DOM"), domain.data());
    EXPECT_EQ(4u, dn);
    EXPECT_EQ(6u, un);

    dn = 3, un = 8;  // the domain needs 4 characters
    EXPECT_EQ(0, split_user_id(u"DOM\\alice", domain.data(), &dn, user.data(), &un));
    EXPECT_EQ(8u, dvx::platform::last_error());
    // The refused domain is cut to what fits, DO and a terminator, yet the user is still written;
    // last error 8 comes with the 0 return.
    EXPECT_EQ(std::u16string(u"DO"), domain.data());
    EXPECT_EQ(std::u16string(u"alice"), user.data());
    EXPECT_EQ(4u, dn);

    dn = 8, un = 4;  // a user principal name that does not fit
    EXPECT_EQ(0, split_user_id(u"al@dom", domain.data(), &dn, user.data(), &un));
    // al@dom and its terminator need 7.
    EXPECT_EQ(7u, un);

    dn = 3, un = 8;  // the computer name needs 4 characters
    EXPECT_EQ(0, split_user_id(u"alice", domain.data(), &dn, user.data(), &un));
    // The computer name does not fit in 3, but the user is still written.
    EXPECT_EQ(std::u16string(u"alice"), user.data());

    dn = 8, un = 8;
    EXPECT_EQ(1, split_user_id(u"alice", domain.data(), &dn, user.data(), &un));
    // A successful split sets the last error back to 0.
    EXPECT_EQ(0u, dvx::platform::last_error());
    EXPECT_EQ(std::u16string(u"PC1"), domain.data());
    dvx::host::uninstall_machine();
}

}  // namespace
}  // namespace logon_test
