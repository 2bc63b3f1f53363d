/*
 * Verifies a Dorvanix password according to the edition and the driver's generation.
 * check_preboot_password picks the path: Software, and token editions whose driver is newer, go to
 * check_password_with_driver. Other token and driver-token editions go to the token check bound in
 * g_token_paths. check_password_with_driver asks for the generation once. A newer driver verifies
 * the password itself. For an older driver, the padded password is run through two
 * one-way-function rounds with the driver's user id, and the result is compared with the driver's
 * stored verifier.
 */
#include "logon/password_check.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "diag/error_text.h"
#include "diag/log.h"
#include "driver/transport/channel.h"
#include "driver/crypto/crypto_services.h"
#include "driver/queries/machine_queries.h"
#include "driver/queries/generation.h"
#include "driver/queries/tag_queries.h"
#include "driver/queries/edition.h"
#include "logon/logon_ui.h"
#include "util/wipe.h"

namespace dvx::logon {

using driver::Edition;
using driver::current_edition;
using driver::is_driver_token_edition;
using driver::is_token_edition;

namespace {

// The password is copied into a fixed array of 33 bytes, at most 32 characters, so the driver
// never receives more than the newer limit.
constexpr std::size_t newer_password_size = 32;
// This is 63, so the padded password never fills the 64-byte buffer and always ends in at least
// one zero byte.
constexpr std::size_t longest_padded = verifier_buffer_size - 1;
// Only the first 16 bytes of the padded password enter the verifier, one one-way-function block.
constexpr std::size_t verifier_block = 16;

TokenPasswordPaths g_token_paths{nullptr, nullptr};

using driver::DriverGeneration;

std::uint32_t check_with_newer_driver(const char* password) {
    util::SecretArray<char, newer_password_size + 1> copy;
    std::strncpy(copy.bytes.data(), password, newer_password_size);
    const std::uint32_t status = driver::verify_password(copy.bytes.data());
    if (status != 0) diag::log_line("Dorvanix password verification failed. %s", diag::error_text());
    return status;
}

// Y = OWF(OWF(P[0..15]) XOR U) on one registered handle; false when a request failed.
bool verifier_of(const std::array<std::uint8_t, verifier_buffer_size>& padded,
                 const std::array<std::uint8_t, driver::key_information_item_size>& user_id,
                 std::array<std::uint8_t, verifier_block>& out) {
    // A fresh registered handle is opened for each computation; a handle that fails to open gives
    // false, which check_with_verifier turns into a wrong password.
    driver::RegisteredHandle handle;
    if (!handle.open()) return false;
    util::SecretArray<std::uint8_t, verifier_block> block, h;
    std::copy_n(padded.begin(), verifier_block, block.bytes.begin());
    if (!driver::owf128(handle.get(), handle.process_id(), block.bytes, h.bytes)) return false;
    for (std::size_t i = 0; i < verifier_block; ++i) block.bytes[i] = static_cast<std::uint8_t>(h.bytes[i] ^ user_id[i]);
    return driver::owf128(handle.get(), handle.process_id(), block.bytes, out);
}

std::uint32_t check_with_verifier(const char* password) {
    // An empty password is refused before the driver is asked, because padding it would leave only
    // zeros.
    if (password[0] == 0) {
        diag::log_line("Password verification failed. Password may not be empty.");
        return status_wrong_password;
    }
    std::array<std::uint8_t, driver::key_information_item_size> user_id{}, verifier{};
    // The driver supplies both the user id U and the stored verifier Y. A non-zero status is
    // passed back unchanged, so a driver failure is not reported as a wrong password.
    const std::uint32_t status = driver::dvx_get_logon_verifier(user_id.data(), verifier.data(), nullptr);
    if (status != 0) {
        diag::log_line("Get logon verifier failed (status = 0x%X). %s", status, diag::error_text());
        return status;
    }
    util::SecretArray<std::uint8_t, verifier_buffer_size> padded;
    pad_verifier_password(password, padded.bytes);
    std::array<std::uint8_t, verifier_block> computed{};
    // A failed one-way-function request is judged a wrong password, not returned as the driver's
    // error.
    if (!verifier_of(padded.bytes, user_id, computed)) return status_wrong_password;
    return computed == verifier ? 0 : status_wrong_password;
}

// The driver could not tell its generation, so which check applies is not known: the password
// is neither accepted nor judged wrong, and the failure is the driver's.
std::uint32_t untold_generation(std::uint32_t status) {
    diag::log_line("Dorvanix password verification failed. %s", diag::error_text());
    return status;
}

// The driver's check failed (the token paths report their own failures).
void report_failure() { logon_ui().message_box("The password that you have entered is incorrect.", box_error); }

}  // namespace

std::size_t max_dorvanix_password_length() {
    // The generation is asked for on every call, so the limit follows whichever driver answers
    // now.
    return driver::driver_generation() == DriverGeneration::newer ? 32 : 16;
}

void pad_verifier_password(const char* password, std::array<std::uint8_t, verifier_buffer_size>& out) {
    out.fill(0);
    // Example: "abcde" is copied at offsets 0, 5, 10 and 15 and stops when used reaches 20, which
    // is at least 16. The first 20 bytes then repeat it four times and the rest stay zero. A
    // password of 16 bytes or more is copied once, cut to 63.
    const std::size_t length = password ? std::min(std::strlen(password), longest_padded) : 0;
    if (length == 0) return;
    std::size_t used = 0;
    do {
        const std::size_t take = std::min(length, longest_padded - used);
        std::memcpy(out.data() + used, password, take);
        used += take;
    } while (used < verifier_block);
}

std::uint32_t check_password_with_driver(const char* password) {
    if (!password) password = "";
    std::uint32_t unknown = 0;
    // When the generation cannot be told, unknown receives the driver's status, and that status is
    // what the caller gets instead of a wrong-password code.
    switch (driver::driver_generation(&unknown)) {
        case DriverGeneration::newer: return check_with_newer_driver(password);
        case DriverGeneration::older: return check_with_verifier(password);
        case DriverGeneration::unknown: break;
    }
    return untold_generation(unknown);
}

std::uint32_t check_preboot_password(const char* password, int report) {
    const Edition edition = current_edition();
    std::uint32_t status = status_wrong_password;
    // "Software", and the token editions on a newer driver, ask the driver alone. Otherwise the
    // token editions let the token judge: it holds the password, so a driver that cannot tell its
    // generation does not make a right password wrong.
    const DriverGeneration generation =
        is_token_edition(edition) ? driver::driver_generation() : DriverGeneration::unknown;
    // Outside the token editions, generation stays unknown, so only Software reaches the driver
    // here. The token check path reports its own failures, which is why it returns early.
    if (edition == Edition::software || generation == DriverGeneration::newer) {
        status = check_password_with_driver(password);
    } else if ((is_token_edition(edition) || is_driver_token_edition(edition)) && g_token_paths.check) {
        return g_token_paths.check(password, report);
    }
    // Reached with status_wrong_password when no path applied, for example a token edition whose
    // check entry is still null. Such a call fails and, with report set, shows the
    // incorrect-password box.
    if (status != 0 && report) report_failure();
    return status;
}

TokenPasswordPaths& token_password_paths() { return g_token_paths; }

}  // namespace dvx::logon
