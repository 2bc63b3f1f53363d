// A fresh host machine ("PC1") with the simulated security driver per test, every process-wide
// state the store touches cleared, and helpers to build raw blobs and read the log and the
// stored registry value.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "diag/error_text.h"
#include "diag/log.h"
#include "driver/transport/driver_state.h"
#include "logon/default_user.h"
#include "platform/host/machine.h"
#include "platform/registry.h"
#include "secdrv/secdrv_sim.h"
#include "sso/sso_blob.h"
#include "sso/sso_store.h"
#include "util/bytes.h"
#include "util/registry.h"

namespace sso_test {

namespace sim = dvx::sim::secdrv;
namespace sso = dvx::sso;
using Bytes = std::vector<std::uint8_t>;

// The key of the demo driver's pre-boot user "alice".
inline constexpr const char* accounts_key = "Software\\Brenhold\\Credential Provider\\alice";

// The "Software" edition with an older driver, whose application-key encryption is the extended
// DES under the key information's application key; SsoNewerDriverTest uses the newer driver's
// predefined block-cipher key.
inline sim::Config software_config() {
    sim::Config config = sim::demo_config("Software");
    config.driver_generation = 4;
    return config;
}

inline void reset_process_state() {
    dvx::driver::reset_driver_state();
    dvx::sso::clear_sso_state();
    dvx::logon::reset_default_user_state();
    dvx::diag::log_reset();
    dvx::diag::clear_error_text();
}

// Raw blob building, for layouts the writer would never produce.
struct RawBlob {
    static constexpr std::uint8_t header[6] = {0x00, 0xBE, 0xB4, 0x67, 0x02, 0x00};
    Bytes b = Bytes(std::begin(header), std::end(header));

    // A field with its length word; `length` overrides the stored length (-1: the true one).
    RawBlob& field(const std::u16string& text, int length = -1, bool terminated = true) {
        const std::size_t bytes = 2 * text.size() + (terminated ? 2 : 0);
        const auto stored = length < 0 ? static_cast<std::uint16_t>(bytes) : static_cast<std::uint16_t>(length);
        b.push_back(static_cast<std::uint8_t>(stored));
        b.push_back(static_cast<std::uint8_t>(stored >> 8));
        for (char16_t c : text) {
            b.push_back(static_cast<std::uint8_t>(c));
            b.push_back(static_cast<std::uint8_t>(c >> 8));
        }
        if (terminated) b.insert(b.end(), {0, 0});
        return *this;
    }
    RawBlob& time(std::uint32_t low, std::uint32_t high) {
        for (std::uint32_t v : {low, high})
            for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return *this;
    }
    RawBlob& record(const std::u16string& user, const std::u16string& password, const std::u16string& domain,
                    std::uint32_t low, std::uint32_t high = 0x01DA0000) {
        return field(user).field(password).field(domain).time(low, high);
    }
    RawBlob& end_mark() {
        b.insert(b.end(), {0x00, 0x00, 0x00, 0x78});
        return *this;
    }
    RawBlob& bytes(std::initializer_list<std::uint8_t> more) {
        b.insert(b.end(), more);
        return *this;
    }
    // Zero-padded to `size` (the blob as it stands when size is smaller).
    Bytes padded(std::size_t size = sso::sso_blob_size) const {
        Bytes out = b;
        if (out.size() < size) out.resize(size, 0);
        return out;
    }
};

class SsoTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_process_state();
        dvx::host::install_machine().set_computer_name("PC1");
        drv = sim::install(config());
    }
    void TearDown() override {
        reset_process_state();
        dvx::host::uninstall_machine();
        drv.reset();
    }
    virtual sim::Config config() const { return software_config(); }

    std::string log_text() const {
        std::ifstream in(dvx::host::machine().host_path(dvx::diag::log_file_path()), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool log_has(const std::string& text) const { return log_text().find(text) != std::string::npos; }

    // The raw "Accounts" value under `key`; empty when there is none.
    static Bytes stored_value(const char* key = accounts_key) {
        Bytes value(2 * sso::sso_blob_size);
        std::uint32_t size = static_cast<std::uint32_t>(value.size());
        std::uint32_t type = 0;
        const std::uint32_t rc = dvx::util::reg_query_entry_value_and_type(dvx::platform::hkey_local_machine, key,
                                                                           "Accounts", value.data(), &size, &type);
        if (rc != 0) return {};
        EXPECT_EQ(dvx::platform::reg_binary, type);
        value.resize(size);
        return value;
    }

    // A blob with the given accounts added in order, each one second newer than the last.
    static Bytes blob_with(std::initializer_list<std::array<const char16_t*, 3>> accounts) {
        Bytes blob(sso::sso_blob_size, 0);
        std::uint32_t low = 1000;
        for (const auto& a : accounts) {
            sso::update_gina_data(blob.data(), static_cast<std::uint32_t>(blob.size()), a[0], a[1], a[2], low,
                                  0x01DA0000);
            low += 10'000'000;
        }
        return blob;
    }

    std::shared_ptr<sim::SecurityDriver> drv;
};

// The name of table entry i as a std::u16string.
inline std::u16string name_at(int i) { return sso::sso_account_name(i); }

}  // namespace sso_test
