/*
 * Replaces every dialog service with a fake that records its call in one shared Fakes object and
 * answers with the values a test set there, and gives each test a freshly reset machine, window
 * model, log and dialog state. install_fakes first puts g_fakes back to its defaults and then
 * fills the services table, so no earlier test's answers or records carry over. SetUp resets the
 * logon, driver, account and dialog state, installs a machine named PC1, resets the window model,
 * catalogue, log and error text, writes the Debug value and installs the fakes. TearDown restores
 * the services and clears state again, uninstalling the machine last. remember writes accounts
 * straight into the fake storage, so dialogs that load it find them.
 */
#include "dialogs_fixture.h"

#include <algorithm>
#include <cstring>

#include "dialogs/progress_windows.h"
#include "driver/transport/driver_state.h"
#include "platform/host/ui_model.h"

namespace dialogs_test {

namespace {

// The fakes keep no state of their own. They read their answers from this object and record their
// calls in it, and a test reaches it through fakes().
Fakes g_fakes;

// Records each password given and returns 0 only for an exact match with correct_password,
// otherwise wrong_status.
std::uint32_t verify(const char* password) {
    g_fakes.checked.emplace_back(password);
    return g_fakes.correct_password == password ? 0 : g_fakes.wrong_status;
}
bool upper() { return g_fakes.upper; }
bool lower() { return g_fakes.lower; }
int change(const char* old_password, const char* new_password) {
    g_fakes.changes.emplace_back(old_password, new_password);
    return g_fakes.change_result;
}
bool characters(const char*) { return g_fakes.characters_ok; }
// On failure it also sets the error text, which the new-password dialog then shows in its message
// box.
bool complexity(const char*) {
    if (!g_fakes.complexity_ok) dvx::diag::set_error_text("The new password is too simple.");
    return g_fakes.complexity_ok;
}
void factors(std::uint32_t* password, std::uint32_t* fingerprint) {
    *password = g_fakes.password_factor;
    *fingerprint = g_fakes.fingerprint_factor;
}
int fingerprint_data() { return g_fakes.fingerprint_data; }
std::uint32_t verify_fingerprint(int* match, int use_cache) {
    ++g_fakes.fingerprint_calls;
    // True only when the capture is asked to use the cache and a fingerprint guard window
    // (template 119) is open at that moment.
    g_fakes.guard_open_during_capture = use_cache == 1 && ui_model().find_template(119) != nullptr;
    *match = g_fakes.fingerprint_match;
    return g_fakes.fingerprint_status;
}
const char* platform_name() { return g_fakes.platform.c_str(); }
// Copies at most the size of the fake storage and always reports success.
std::uint32_t load(std::uint8_t* blob, std::uint32_t size) {
    std::memcpy(blob, g_fakes.stored.data(), std::min<std::size_t>(size, g_fakes.stored.size()));
    return 0;
}
// Counts every save, so tests can tell a save that wrote nothing apart from no save at all.
std::uint32_t save(const std::uint8_t* blob, std::uint32_t size) {
    ++g_fakes.saves;
    std::memcpy(g_fakes.stored.data(), blob, std::min<std::size_t>(size, g_fakes.stored.size()));
    return 0;
}
std::uint32_t strategy(std::uint8_t* out) {
    *out = g_fakes.strategy;
    return g_fakes.strategy_status;
}
// Zeroes the whole info block and puts only the low byte of info_word into its first byte.
bool info(std::uint8_t* out) {
    std::memset(out, 0, dvx::dialogs::change_info_size);
    out[0] = static_cast<std::uint8_t>(g_fakes.info_word);
    return g_fakes.info_ok;
}
int sync() { return g_fakes.sync; }
const char* preboot() { return g_fakes.preboot.c_str(); }
void tile(const char16_t* user, const char16_t* password) {
    g_fakes.tile_user = user;
    g_fakes.tile_password = password;
}
void keep(const char16_t* password) { g_fakes.secret = password; }
// Counts the queries and answers from present and presence_ok.
bool token_present(bool* present) {
    ++g_fakes.presence_queries;
    *present = g_fakes.present;
    return g_fakes.presence_ok;
}
bool serial(std::uint8_t* out) {
    std::copy(g_fakes.serial.begin(), g_fakes.serial.end(), out);
    return g_fakes.serial_ok;
}
bool begin_reset() {
    g_fakes.session_open = true;
    ++g_fakes.sessions;
    return true;
}
// Fails when no challenge is set or when the buffer cannot also hold the terminator; the
// 32-character default needs a size of at least 33.
bool challenge(char* text, std::size_t size) {
    if (g_fakes.challenge.empty() || size <= g_fakes.challenge.size()) return false;
    std::memcpy(text, g_fakes.challenge.c_str(), g_fakes.challenge.size() + 1);
    return true;
}
// Records each response and accepts only one equal to accepted_response, returning 0 for it and -1
// for anything else.
int response(const char* text, dvx::token::ResetStatus* status) {
    g_fakes.responses.emplace_back(text);
    *status = g_fakes.response_status;
    return g_fakes.accepted_response == text ? 0 : -1;
}
// Records the password and always reports 4 and 16 as the length bounds.
int reset_password(std::string& password, std::uint32_t* min_length, std::uint32_t* max_length,
                   dvx::token::ResetStatus* status) {
    g_fakes.reset_passwords.push_back(password);
    *min_length = 4;
    *max_length = 16;
    *status = g_fakes.reset_status;
    return g_fakes.reset_result;
}
void end_reset() { g_fakes.session_open = false; }

}  // namespace

Fakes& fakes() { return g_fakes; }

// The values are given by position, so their order has to follow the fields of DialogServices.
void install_fakes() {
    g_fakes = Fakes{};
    dvx::dialogs::dialog_services() = dvx::dialogs::DialogServices{
        verify, upper, lower, change, characters, complexity, factors, fingerprint_data, verify_fingerprint,
        platform_name, load, save, strategy, info, sync, preboot, tile, keep, token_present, serial, begin_reset,
        challenge, response, reset_password, end_reset};
}

void DialogsTest::SetUp() {
    dvx::logon::reset_logon_state();
    dvx::driver::reset_driver_state();
    dvx::sso::clear_sso_state();
    dvx::dialogs::reset_dialogs_state();
    dvx::host::MachineConfig machine;
    machine.computer_name = "PC1";
    dvx::host::install_machine(machine);
    dvx::host::reset_ui_model();
    dvx::diag::catalogue_reset();
    dvx::diag::log_reset();
    dvx::diag::clear_error_text();
    // This has to follow install_machine, because registry() reaches the registry through the
    // installed machine.
    registry().set_dword(hkey_local_machine, "Software\\Brenhold", "Debug", 1);
    install_fakes();
}

void DialogsTest::TearDown() {
    dvx::dialogs::reset_dialog_services();
    dvx::dialogs::reset_dialogs_state();
    dvx::sso::clear_sso_state();
    dvx::logon::reset_logon_state();
    dvx::host::reset_ui_model();
    dvx::host::uninstall_machine();
}

bool DialogsTest::transcript_has(const std::string& line) const {
    const auto& t = ui_model().transcript;
    return std::find(t.begin(), t.end(), line) != t.end();
}

// last_use counts down from the number of names plus one, so three names get 4, 3 and 2 and the
// first one counts as the newest. Each password is "pw-" followed by the name, stored under
// computer PC1, the same name SetUp gives the machine.
void DialogsTest::remember(std::initializer_list<const char16_t*> names) {
    std::uint32_t last_use = static_cast<std::uint32_t>(names.size()) + 1;
    for (const char16_t* name : names) {
        std::u16string password = u"pw-";
        password += name;
        dvx::sso::update_gina_data(g_fakes.stored.data(), dvx::sso::sso_blob_size, name, password.c_str(), u"PC1",
                                   last_use--, 0);
    }
}

}  // namespace dialogs_test
