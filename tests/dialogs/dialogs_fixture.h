// A fresh host machine, window model and dialog state per test, with the dialogs' services
// replaced by fakes a test sets: the driver's password check, the case policy, the user
// policy, the fingerprint result, the edition and the account storage.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "diag/catalogue.h"
#include "diag/error_text.h"
#include "diag/log.h"
#include "dialogs/dialog_services.h"
#include "dialogs/dialogs_state.h"
#include "logon/logon_state.h"
#include "platform/host/machine.h"
#include "platform/host/registry_store.h"
#include "platform/host/ui_model.h"
#include "platform/registry.h"
#include "sso/sso_store.h"

namespace dialogs_test {

using dvx::host::ui_model;
using dvx::platform::hkey_local_machine;

inline constexpr const char* provider_key = "Software\\Brenhold\\Credential Provider";

// What the fakes answer and what they saw.
struct Fakes {
    std::string correct_password = "secret";
    std::uint32_t wrong_status = 0x80000005u;
    std::vector<std::string> checked;  // passwords given to the driver's check
    bool upper = false, lower = false;
    int change_result = 1;
    std::vector<std::pair<std::string, std::string>> changes;
    bool characters_ok = true, complexity_ok = true;
    std::uint32_t password_factor = 1, fingerprint_factor = 0;
    int fingerprint_data = 1;
    std::uint32_t fingerprint_status = 0;
    int fingerprint_match = 1;
    int fingerprint_calls = 0;
    bool guard_open_during_capture = false;
    std::string platform = "Software";
    std::array<std::uint8_t, dvx::sso::sso_blob_size> stored{};
    int saves = 0;
    std::uint32_t strategy_status = 0;
    std::uint8_t strategy = 0;
    bool info_ok = true;
    std::uint32_t info_word = 0;
    int sync = 0;
    std::string preboot = "alice";
    std::u16string tile_user, tile_password, secret;
    // The token.
    bool presence_ok = true, present = true;
    int presence_queries = 0;
    bool serial_ok = true;
    std::array<std::uint8_t, 8> serial{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    bool session_open = false;
    int sessions = 0;
    std::string challenge = "00112233445566778899AABBCCDDEEFF";
    std::string accepted_response = "0123456789ABCDEF";
    std::vector<std::string> responses;
    dvx::token::ResetStatus response_status{};
    int reset_result = 0;
    dvx::token::ResetStatus reset_status{};
    std::vector<std::string> reset_passwords;
};

Fakes& fakes();
void install_fakes();

class DialogsTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    dvx::host::Machine::Registry& registry() { return dvx::host::machine().registry(); }
    std::string log_text() const {
        std::ifstream f(dvx::host::machine().host_path(dvx::diag::log_file_path()), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    }
    bool log_has(const std::string& text) const { return log_text().find(text) != std::string::npos; }
    bool transcript_has(const std::string& line) const;
    // Remembers accounts in the fake storage, the first newest.
    void remember(std::initializer_list<const char16_t*> names);
    const dvx::host::WindowState& closed(std::uint32_t id) { return ui_model().closed.at(id); }
};

}  // namespace dialogs_test
