/*
 * Answers the logon policy questions: the SSO and screen-lock switches, the logon strategy, the
 * password and biometric factors, and password synchronisation. Driver-token editions ask the
 * shared driver handle, and token editions use the policy word or the token policy. The Software
 * edition uses the policy word and the driver's policy tag data. The provider key's registry
 * values serve as fallback. Failing driver calls are logged and answered with defaults instead of
 * errors.
 */
#include "logon/logon_policy.h"

#include <array>

#include "diag/error_text.h"
#include "diag/log.h"
#include "driver/transport/channel.h"
#include "driver/queries/tag_queries.h"
#include "driver/queries/token_queries.h"
#include "fingerprint/fingerprint_data.h"
#include "driver/queries/edition.h"
#include "logon/token_policy.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "util/byte_cursor.h"
#include "util/registry.h"
#include "util/wipe.h"

namespace dvx::logon {

namespace {

constexpr std::size_t strategy_reply_size = 256;
// The user policy byte sits at this offset in the policy tag reply.
constexpr std::size_t user_policy_offset = 4;

bool read_policy_word(std::uint32_t* word) {
    std::array<std::uint32_t, 2> words{};
    // get_policy fills two words; only the second carries the flags read here.
    if (!driver::get_policy(words)) return false;
    *word = words[1];
    return true;
}

// The registry test of the screen lock.
int screen_lock_value() { return read_provider_value(value_disable_screen_lock) != 0 ? 1 : 0; }

int software_screen_lock() {
    // On Software, a set DisableScreenLock value is written back to 0. The later screen_lock_value
    // reads therefore give 0 unless that write failed.
    if (read_provider_value(value_disable_screen_lock) != 0) {
        diag::log_line("For software version, screen lock policy is always set to: Enabled.");
        const std::uint32_t zero = 0;
        util::reg_set_entry_value(platform::hkey_local_machine, util::key_provider, value_disable_screen_lock,
                                  platform::reg_dword, &zero, sizeof zero);
    }
    std::uint32_t strategy = 0;
    if (!get_logon_strategy(&strategy)) {
        diag::log_line("Unable to get the logon strategy.");
        return screen_lock_value();
    }
    // A manual logon strategy keeps no Windows password, so the screen lock is reported disabled
    // whatever the registry says.
    if (strategy != strategy_manual) return screen_lock_value();
    diag::debug_line("%s is deactivaed in user policy (manual logon is used).", "Single Sign On");
    diag::debug_line("Since there is no Windows password saved, screen lock is disabled.");
    diag::debug_line("User only need to unlock by using Windows password.");
    return 1;
}

int driver_token_screen_lock() {
    std::uint32_t value = 0;
    if (!driver::ensure_shared_driver_handle() ||
        !driver::report_active_policy(driver::shared_driver_handle(), driver::policy_disable_screen_lock, &value)) {
        diag::log_line("Get \"disable screen lock\" status failed. %s", diag::error_text());
        value = 0;
    }
    // A nonzero active driver policy disables the lock. A zero policy, or a failed query, defers
    // to the registry value.
    return value != 0 ? 1 : screen_lock_value();
}

void policy_factors(std::uint32_t* password, std::uint32_t* biometric) {
    std::uint32_t word = 0;
    if (!read_policy_word(&word)) {
        diag::debug_line("%s", diag::error_text());
        // On failure the caller's values stay untouched: password 1 and biometric 0 in
        // get_authentication_factors.
        return;
    }
    // Two bits of the policy word decide the factors. Mode 1 means password only, and 0 or 3 means
    // both. Mode 2 means biometric only, but the password is turned back on when there is no
    // fingerprint data, which gives password 1 and biometric 1.
    const std::uint32_t mode = (word >> policy_authentication_shift) & 3;
    diag::debug_line("Password & Biometric authentication policy: %lu", mode);
    switch (mode) {
        case 1:
            *password = 1;
            *biometric = 0;
            break;
        case 2:
            *password = 0;
            *biometric = 1;
            if (!fingerprint::fingerprint_data_available()) {
                diag::log_line("Fingerprint data is not available. Turn on password authentication.");
                *password = 1;
            }
            break;
        default:
            *password = 1;
            *biometric = 1;
            break;
    }
}

}  // namespace

std::uint32_t read_provider_value(const char* name) {
    std::array<std::uint8_t, 4> raw{};
    if (util::reg_query_entry_value(platform::hkey_local_machine, util::key_provider, name, raw.data(),
                                    static_cast<std::uint32_t>(raw.size())) != platform::error_success)
        return 0;
    // The value is read as 4 little-endian bytes. Any result other than success gives 0.
    return util::ByteReader(raw).le32();
}

int get_logon_strategy(std::uint32_t* strategy) {
    std::array<std::uint8_t, strategy_reply_size> reply{};
    driver::SendResult sent;
    if (driver::ensure_shared_driver_handle()) {
        sent = driver::query_data_by_tag(driver::shared_driver_handle(), driver::tag_policy, reply, false);
    } else {
        // Without a handle, sent stays unsent and carries the last error, so the failure is logged
        // below.
        sent.windows_error = platform::last_error();
    }
    if (!sent.sent) {
        diag::log_error(sent.windows_error, "Get logon strategy failed");
        return 0;
    }
    // A nonzero driver status returns 0 without a log line.
    if (sent.status != 0) return 0;
    const std::uint8_t user_policy = reply[user_policy_offset];
    // The top two bits of the user policy byte select the strategy. Example: 0xC5 gives 3, the
    // certificate-then-credentials line, and *strategy = 4.
    const std::uint32_t sso_policy = (user_policy >> 6) & 3;
    // The reply is wiped once its one byte has been taken.
    util::secure_wipe(reply.data(), reply.size());
    diag::debug_line("User policy: 0x%02X", user_policy);
    diag::debug_line("SSO policy: 0x%02X", sso_policy);
    static constexpr const char* lines[4] = {
        "  Logon strategy is manual logon.",
        "  Logon strategy is logon using stored credential.",
        "  Logon strategy is certificate logon.",
        "  Logon strategy is using certificate then followed by credentials.",
    };
    diag::debug_line(lines[sso_policy]);
    // The strategy is always 1 to 4, one above the SSO policy. A null pointer only skips the
    // output.
    if (strategy) *strategy = sso_policy + 1;
    return 1;
}

int sso_disabled() { return read_provider_value(value_disable_sso) != 0 ? 1 : 0; }

int screen_lock_disabled() {
    const driver::Edition edition = driver::current_edition();
    if (driver::is_driver_token_edition(edition)) return driver_token_screen_lock();
    if (driver::is_token_edition(edition)) {
        std::uint32_t word = 0;
        // On token editions a set screen-lock bit disables the lock. A clear bit or a failed read
        // defers to the registry.
        if (read_policy_word(&word) && (word & policy_screen_lock_disabled)) return 1;
        return screen_lock_value();
    }
    if (edition == driver::Edition::software) return software_screen_lock();
    return screen_lock_value();
}

void get_authentication_factors(std::uint32_t* password, std::uint32_t* biometric) {
    std::uint32_t p = 1, b = 0;
    const driver::Edition edition = driver::current_edition();
    if (driver::is_driver_token_edition(edition)) {
        std::uint32_t mode = 0;
        if (driver::ensure_shared_driver_handle() &&
            driver::get_authentication_mode(driver::shared_driver_handle(), &mode)) {
            // The masked bits are stored as they are, so on this edition the factors read 2 and 8,
            // not 1.
            p = mode & 2;
            b = mode & 8;
        } else {
            diag::log_line("%s", diag::error_text());
        }
    } else if (driver::is_token_edition(edition)) {
        token_authentication_factors(edition, &p, &b);
    } else {
        policy_factors(&p, &b);
    }
    // Null outputs are skipped, so callers may ask for one factor only.
    if (password) *password = p;
    if (biometric) *biometric = b;
}

int password_sync_required() {
    // Driver-token editions never require synchronisation. On other editions a failed policy read
    // also gives 0.
    if (driver::is_driver_token_edition(driver::current_edition())) return 0;
    std::uint32_t word = 0;
    if (!read_policy_word(&word)) return 0;
    if (!(word & policy_password_sync)) return 0;
    diag::debug_line("Dorvanix password has to be synchronized with Windows password.");
    return 1;
}

}  // namespace dvx::logon
