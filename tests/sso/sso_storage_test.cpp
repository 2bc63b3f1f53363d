// Storage: the registry round trip under the application key, no password in the stored value,
// a failed encryption that leaves the stored value alone, the cache, and the platforms
// without registry storage.
#include <algorithm>
#include <string>

#include "sso_fixture.h"

namespace sso_test {
namespace {

using sso::load_sso_data;
using sso::save_sso_data;

// The store's functions take a 32-bit length, so each test narrows the vector size here.
std::uint32_t size_of(const Bytes& b) { return static_cast<std::uint32_t>(b.size()); }

// An empty needle counts as absent, because std::search would otherwise report a match at the
// start of any value.
bool contains(const Bytes& hay, const Bytes& needle) {
    return !needle.empty() && std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}
Bytes ascii(const std::string& s) { return Bytes(s.begin(), s.end()); }
// Each ASCII character is followed by a zero byte, giving the UTF-16LE form in which the blob
// holds text. This lets the tests look for a password in both encodings.
Bytes utf16le(const std::string& s) {
    Bytes out;
    for (char c : s) out.insert(out.end(), {static_cast<std::uint8_t>(c), 0});
    return out;
}

// These are the three passwords written by three_accounts, in the same order. The tests check that
// none of them shows up in the stored value or the log.
const char* const passwords[] = {"Pa55-word!", "An-Secret9", "Third#Pass"};

// bob is the oldest account (low 100) and cid the newest (300). ann's domain "PC1" is the
// machine's computer name, so it is stored empty. After a parse the table reads cid, ann, DOM\bob.
Bytes three_accounts() {
    Bytes blob(sso::sso_blob_size, 0);
    sso::update_gina_data(blob.data(), size_of(blob), u"bob", u"Pa55-word!", u"DOM", 100, 0x01DA0000);
    sso::update_gina_data(blob.data(), size_of(blob), u"ann", u"An-Secret9", u"PC1", 200, 0x01DA0000);
    sso::update_gina_data(blob.data(), size_of(blob), u"cid", u"Third#Pass", u"", 300, 0x01DA0000);
    return blob;
}

// The buffer is first filled with 0xAA, so equality with the expected blob shows that every byte
// was written by the load.
Bytes load_fresh() {
    Bytes blob(sso::sso_blob_size, 0xAA);
    EXPECT_EQ(0u, load_sso_data(blob.data(), size_of(blob)));
    return blob;
}

TEST_F(SsoTest, RoundTripThroughTheRegistry) {
    const Bytes saved = three_accounts();
    ASSERT_EQ(0u, save_sso_data(saved.data(), size_of(saved)));
    EXPECT_TRUE(log_has("Store SSO data is successfully written to HKLM\\Software\\Brenhold\\Credential "
                        "Provider\\alice\\Accounts"))
        << log_text();

    const Bytes stored = stored_value();
    ASSERT_EQ(sso::sso_blob_size, stored.size());
    // The stored value has the same size as the plain blob but different bytes, so the registry
    // holds the encrypted form.
    EXPECT_NE(saved, stored);
    for (const char* pw : passwords) {
        EXPECT_FALSE(contains(stored, ascii(pw))) << pw;
        EXPECT_FALSE(contains(stored, utf16le(pw))) << pw;
    }

    // A fresh process: nothing cached, empty table, driver state forgotten.
    reset_process_state();
    // The cache and driver state were cleared just before, so this first load must read the
    // registry value and decrypt it.
    EXPECT_EQ(saved, load_fresh());
    EXPECT_TRUE(log_has("SSO data is successfully decrypted")) << log_text();
    const Bytes loaded = load_fresh();
    // parse_sso_blob fills the process-wide account table that sso_account_count and
    // sso_account_at read. It returns 1 on success.
    ASSERT_EQ(1, sso::parse_sso_blob(loaded.data(), size_of(loaded), nullptr, nullptr));
    ASSERT_EQ(3u, sso::sso_account_count());
    EXPECT_EQ(u"cid", name_at(0));
    EXPECT_EQ(u"ann", name_at(1));
    EXPECT_EQ(u"DOM\\bob", name_at(2));
    // The table holds decrypted passwords, so table entry 2 (bob, the oldest) carries his password
    // in the clear.
    EXPECT_EQ(u"Pa55-word!", sso::sso_account_at(2)->password);

    const std::string log = log_text();
    for (const char* pw : passwords) EXPECT_EQ(std::string::npos, log.find(pw)) << pw;
    // Every driver handle and process id opened for the save and the two loads must be released by
    // the end.
    EXPECT_EQ(0u, drv->open_handles());
    EXPECT_EQ(0u, drv->live_pids());
}

// The newer driver (the demo machine's) encrypts with its predefined block-cipher key.
class SsoNewerDriverTest : public SsoTest {
    // No driver_generation override here, so the demo configuration's own driver is used rather
    // than software_config's generation 4.
    sim::Config config() const override { return sim::demo_config("Software"); }
};

TEST_F(SsoNewerDriverTest, RoundTripThroughTheRegistry) {
    const Bytes saved = three_accounts();
    ASSERT_EQ(0u, save_sso_data(saved.data(), size_of(saved)));
    const Bytes stored = stored_value();
    ASSERT_EQ(sso::sso_blob_size, stored.size());
    for (const char* pw : passwords) {
        EXPECT_FALSE(contains(stored, ascii(pw))) << pw;
        EXPECT_FALSE(contains(stored, utf16le(pw))) << pw;
    }
    reset_process_state();
    EXPECT_EQ(saved, load_fresh());
    EXPECT_EQ(0u, drv->open_handles());
    EXPECT_EQ(0u, drv->live_pids());
}

// reset_process_state empties the cache and the table, so the selection has to load the saved
// value again before it can match the default user.
TEST_F(SsoTest, SelectDefaultAccountReadsThroughTheCache) {
    const Bytes saved = three_accounts();
    ASSERT_EQ(0u, save_sso_data(saved.data(), size_of(saved)));
    reset_process_state();
    dvx::logon::set_default_user(u"ann");
    std::uint32_t index = 0;
    ASSERT_EQ(1, sso::select_default_sso_account(&index));
    // The index is one more than the table position, with 0 meaning none: ann is table entry 1, so
    // the index is 2.
    EXPECT_EQ(2u, index);
    EXPECT_EQ(u"An-Secret9", sso::sso_account_at(1)->password);
}

// Whatever keeps the application-key encryption from running, the save fails and the stored
// value stays as it was, neither overwritten in the clear nor with zeros.
TEST_F(SsoTest, FailedEncryptionLeavesTheStoredValueAlone) {
    // Each case applies one fault to the freshly installed driver, between the good first save and
    // the failing second save.
    struct Case {
        const char* what;
        void (*fault)(sim::SecurityDriver&);
    } cases[] = {
        {"driver fails the encryption",
         [](sim::SecurityDriver& d) {
             // The block-cipher command and the extended-DES sub-function both fail, so the
             // encryption fails whichever of the two paths the driver takes.
             d.fail_command(sim::QRVSEC_BC_CIPHER, sim::Fault::status(0x8080, true));
             d.fail_sub_function(sim::QRVSEC_CRYPTO_OPERATION, sim::crypto_xdes_encrypt,
                                 sim::Fault::status(0x8080, true));
         }},
        {"no pre-boot logon, no application key", [](sim::SecurityDriver& d) { d.config().preboot_logon = false; }},
        {"driver missing", [](sim::SecurityDriver& d) { d.fail_open(2, true); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from cleared process state, a newly installed driver and no Accounts
        // value. This way one case's cache or stored value cannot carry over into the next.
        reset_process_state();
        drv = sim::install(software_config());
        dvx::util::delete_registry_value(dvx::platform::hkey_local_machine, accounts_key, "Accounts");
        const Bytes first = three_accounts();
        ASSERT_EQ(0u, save_sso_data(first.data(), size_of(first)));
        const Bytes before = stored_value();
        ASSERT_EQ(first, load_fresh());  // the cache now holds the first list

        Bytes second = first;
        sso::update_gina_data(second.data(), size_of(second), u"dan", u"Fourth$Pw", u"", 400, 0x01DA0000);
        c.fault(*drv);
        EXPECT_NE(0u, save_sso_data(second.data(), size_of(second)));
        // Faults are cleared before the checks, so the load that follows can decrypt again.
        drv->clear_faults();

        EXPECT_EQ(before, stored_value());
        // A failed save must not leave an Accounts value under the provider key either.
        EXPECT_TRUE(stored_value(dvx::util::key_provider).empty());
        EXPECT_EQ(first, load_fresh());  // the cache was not refreshed with the unsaved list
        EXPECT_EQ(std::string::npos, log_text().find("Fourth$Pw"));
    }
}

TEST_F(SsoTest, FailedDecryptionYieldsNothing) {
    const Bytes saved = three_accounts();
    ASSERT_EQ(0u, save_sso_data(saved.data(), size_of(saved)));
    reset_process_state();
    // Both decryption paths are made to fail, mirroring the encryption faults above.
    drv->fail_command(sim::QRVSEC_BC_CIPHER, sim::Fault::status(0x8080, true));
    drv->fail_sub_function(sim::QRVSEC_CRYPTO_OPERATION, sim::crypto_xdes_decrypt, sim::Fault::status(0x8080, true));
    Bytes blob(sso::sso_blob_size, 0xAA);
    EXPECT_NE(0u, load_sso_data(blob.data(), size_of(blob)));
    // On failure the caller's buffer is zeroed rather than left at 0xAA.
    EXPECT_EQ(Bytes(sso::sso_blob_size, 0), blob);

    drv->clear_faults();  // nothing was cached: the next load reads and decrypts again
    EXPECT_EQ(saved, load_fresh());
}

TEST_F(SsoTest, MissingValueIsReportedAndNotCached) {
    Bytes blob(sso::sso_blob_size, 0xAA);
    // Before any save there is no registry value. The load reports that, zeroes the buffer and
    // logs it.
    EXPECT_EQ(2u, load_sso_data(blob.data(), size_of(blob)));  // ERROR_FILE_NOT_FOUND
    EXPECT_EQ(Bytes(sso::sso_blob_size, 0), blob);
    EXPECT_TRUE(log_has("No SSO data is available.")) << log_text();

    const Bytes saved = three_accounts();
    ASSERT_EQ(0u, save_sso_data(saved.data(), size_of(saved)));
    // The missing value was not cached, so the load after the save reads the new value.
    EXPECT_EQ(saved, load_fresh());
}

TEST_F(SsoTest, CacheServesLoadsUntilCleared) {
    const Bytes saved = three_accounts();
    ASSERT_EQ(0u, save_sso_data(saved.data(), size_of(saved)));
    ASSERT_EQ(saved, load_fresh());
    dvx::util::delete_registry_value(dvx::platform::hkey_local_machine, accounts_key, "Accounts");
    // The registry value is gone, yet the load still returns the saved blob, which shows it came
    // from the cache.
    EXPECT_EQ(saved, load_fresh());
    EXPECT_TRUE(log_has("Read SSO data from cache memory.")) << log_text();

    Bytes small(100, 0);
    // A 100-byte buffer still succeeds. It receives the first 100 bytes of the cached blob, and a
    // truncation warning is logged.
    EXPECT_EQ(0u, load_sso_data(small.data(), size_of(small)));
    EXPECT_EQ(Bytes(saved.begin(), saved.begin() + 100), small);
    EXPECT_TRUE(log_has("Not enough space to store SSO data. The data might be truncated.")) << log_text();

    // A save refreshes the cached contents.
    Bytes changed = saved;
    sso::delete_sso_account(changed.data(), size_of(changed), u"ann");
    // The save replaces the cached contents, so the next load returns the list without ann even
    // though nothing was re-read.
    ASSERT_EQ(0u, save_sso_data(changed.data(), size_of(changed)));
    EXPECT_EQ(changed, load_fresh());

    // With the cache cleared and the value deleted, the load has nowhere to read from and returns
    // 2 again.
    sso::clear_sso_cache();
    dvx::util::delete_registry_value(dvx::platform::hkey_local_machine, accounts_key, "Accounts");
    Bytes blob(sso::sso_blob_size, 0);
    EXPECT_EQ(2u, load_sso_data(blob.data(), size_of(blob)));
}


TEST_F(SsoTest, PlatformWithoutStorageLoadsNothingAndSavesNothing) {
    // Under platform name "Unknown" the load succeeds with a zeroed blob, and the save is refused
    // with sso_error_not_supported without writing anything.
    drv->config().platform_name = "Unknown";
    Bytes blob(sso::sso_blob_size, 0);
    EXPECT_EQ(0u, load_sso_data(blob.data(), size_of(blob)));
    EXPECT_EQ(Bytes(sso::sso_blob_size, 0), blob);
    const Bytes saved = three_accounts();
    EXPECT_EQ(sso::sso_error_not_supported, save_sso_data(saved.data(), size_of(saved)));
    EXPECT_TRUE(stored_value().empty());
}

}  // namespace
}  // namespace sso_test
