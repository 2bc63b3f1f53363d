// Legacy values of older releases moved at module start on "Software".
#include "logon/legacy_migration.h"

#include "logon/logon_state.h"
#include "logon_fixture.h"

namespace logon_test {
namespace {

using dvx::logon::migrate_legacy_values;

// The tests expect every migrated value to land under this user key below the provider key.
constexpr const char* alice_key = "Software\\Brenhold\\Credential Provider\\alice";
// These bytes are only compared byte for byte, never read as a structure.
const Bytes legacy_blob = {0xDE, 0xAD, 0xBE, 0xEF, 1, 2, 3, 4};

class MigrationTest : public LogonTest {};

TEST_F(MigrationTest, DefaultUserMovesWhenNoneIsSet) {
    registry().set(hkey_local_machine, provider_key, "DefaultUser", 1, wide_bytes(u"legacy"));
    migrate_legacy_values();
    // The value moves unchanged, bytes and terminator included, and the provider key loses it.
    EXPECT_EQ(wide_bytes(u"legacy"), value(alice_key, "DefaultUser"));
    EXPECT_FALSE(value(provider_key, "DefaultUser"));
}

// The per-user value that already exists wins. The legacy DefaultUser is still deleted rather than
// left beside it.
TEST_F(MigrationTest, DefaultUserIsRemovedEvenWhenOneExists) {
    registry().set(hkey_local_machine, alice_key, "DefaultUser", 3, wide_bytes(u"current"));
    registry().set(hkey_local_machine, provider_key, "DefaultUser", 1, wide_bytes(u"legacy"));
    migrate_legacy_values();
    EXPECT_EQ(wide_bytes(u"current"), value(alice_key, "DefaultUser"));
    EXPECT_FALSE(value(provider_key, "DefaultUser"));
}

// Neither an empty name nor an overlong one is carried over, but each is still deleted from the
// provider key.
TEST_F(MigrationTest, EmptyOrOverlongDefaultUserIsOnlyRemoved) {
    registry().set(hkey_local_machine, provider_key, "DefaultUser", 1, wide_bytes(u""));
    migrate_legacy_values();
    EXPECT_FALSE(value(alice_key, "DefaultUser"));
    EXPECT_FALSE(value(provider_key, "DefaultUser"));

    // 700 characters make 1402 bytes once the two-byte terminator is added.
    registry().set(hkey_local_machine, provider_key, "DefaultUser", 1, wide_bytes(std::u16string(700, u'x')));
    migrate_legacy_values();
    EXPECT_FALSE(value(alice_key, "DefaultUser"));
    EXPECT_FALSE(value(provider_key, "DefaultUser"));
}

// On the move, Credential is renamed to CurrentCredential under the user key.
TEST_F(MigrationTest, CredentialMovesWhenCurrentCredentialIsAbsent) {
    registry().set(hkey_local_machine, provider_key, "Credential", 3, legacy_blob);
    migrate_legacy_values();
    EXPECT_EQ(legacy_blob, value(alice_key, "CurrentCredential"));
    EXPECT_FALSE(value(provider_key, "Credential"));
}

// Unlike DefaultUser, a legacy Credential stays in place when the target already exists, and the
// existing CurrentCredential is not overwritten.
TEST_F(MigrationTest, CredentialStaysWhenCurrentCredentialExists) {
    registry().set(hkey_local_machine, alice_key, "CurrentCredential", 3, Bytes{9, 9});
    registry().set(hkey_local_machine, provider_key, "Credential", 3, legacy_blob);
    migrate_legacy_values();
    EXPECT_EQ(Bytes({9, 9}), value(alice_key, "CurrentCredential"));
    EXPECT_EQ(legacy_blob, value(provider_key, "Credential"));
}

TEST_F(MigrationTest, OnlyOnSoftware) {
    // Switching to the BIO demo configuration makes the migration do nothing: both legacy values
    // stay and nothing appears under the user key.
    use("BIO");
    registry().set(hkey_local_machine, provider_key, "DefaultUser", 1, wide_bytes(u"legacy"));
    registry().set(hkey_local_machine, provider_key, "Credential", 3, legacy_blob);
    migrate_legacy_values();
    EXPECT_TRUE(value(provider_key, "DefaultUser"));
    EXPECT_EQ(legacy_blob, value(provider_key, "Credential"));
    EXPECT_FALSE(value(alice_key, "CurrentCredential"));
}

// With preboot_logon off, the provider key's DefaultUser is treated as the current store, not a
// legacy value, so the migration leaves it where it is.
TEST_F(MigrationTest, WithoutPrebootUserTheProviderKeysDefaultUserIsTheStoreItself) {
    cfg().preboot_logon = false;
    registry().set(hkey_local_machine, provider_key, "DefaultUser", 3, wide_bytes(u"kept"));
    migrate_legacy_values();
    EXPECT_EQ(wide_bytes(u"kept"), value(provider_key, "DefaultUser"));
}

}  // namespace
}  // namespace logon_test
