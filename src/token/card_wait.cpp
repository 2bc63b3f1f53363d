/*
 * Decides whether the token in the reader is the one used at logon, and waits for it. The platform
 * name picks the check. "E-Tessera" and "BIO" run a challenge-response with the single sign-on
 * area's key 2. "Bastion" and "Roamer" compare the two serial numbers that the driver returns. Any
 * other platform counts every token as the same. wait_until_smart_card_is_inserted alternates
 * between waiting for presence and checking identity. usb_e_tessera_can_retry turns a failed
 * command's statuses into a retry decision, waiting for insertion when the token is missing. All
 * windows go through hooks held in one function-local static.
 */
#include "token/card_wait.h"

#include <string_view>

#include "diag/catalogue.h"
#include "diag/log.h"
#include "diag/error_text.h"
#include "driver/transport/channel.h"
#include "driver/queries/machine_queries.h"
#include "driver/queries/token_queries.h"
#include "platform/clock.h"
#include "token/card_commands.h"
#include "token/card_objects.h"
#include "token/card_secret.h"
#include "token/card_session.h"
#include "token/card_status.h"
#include "token/reader_channel.h"
#include "util/text.h"
#include "util/wipe.h"

namespace dvx::token {

namespace {

// Every hook starts null, so until set_token_ui_hooks runs nothing is shown and insertion waits
// give up.
TokenUiHooks& hooks_storage() {
    static TokenUiHooks hooks;
    return hooks;
}

constexpr std::uint8_t sso_area_suffix[] = {0xCE, 0x00, 0x07};
constexpr std::uint16_t sw_locked_card = sw_blocked;
constexpr std::uint32_t reader_status_not_found = 2;
constexpr std::uint32_t reader_status_six = 6;

bool platform_is(std::string_view a, std::string_view b) { return util::equals_ignore_case(a, b); }

bool reader_edition() {
    const std::string_view p = driver::get_platform_name();
    return platform_is(p, "E-Tessera") || platform_is(p, "BIO");
}

bool driver_edition() {
    const std::string_view p = driver::get_platform_name();
    return platform_is(p, "Bastion") || platform_is(p, "Roamer");
}

void show_wait(const char* text) {
    if (text && hooks_storage().show_wait_message) hooks_storage().show_wait_message(text);
}

void close_wait() {
    if (hooks_storage().close_wait_message) hooks_storage().close_wait_message();
}

// External authentication of the token in the reader with the single sign-on area's key 2: only
// the token used at logon holds it. The check runs a card session of its own, opened and closed
// per check like every other card operation: no reader handle outlives it, so a token that was
// pulled out and put back (the reason for the check) always meets a fresh handle and selection.
bool authenticate_inserted_card(bool* check_possible) {
    // If a resource or key step fails first, check_possible stays false, so callers treat the
    // check as not run rather than as a different token.
    CardSession session;
    CardKeys keys;
    if (!session.open() || !session.open_driver() ||
        !get_card_secret(session.driver().handle, session.driver().pid, sso_area_suffix, keys))
        return false;
    *check_possible = true;
    const bool logon = hooks_storage().logon_scenario && hooks_storage().logon_scenario();
    // The lock is retried once a second, without limit, while the reader reports status 5
    // (locked). Any other lock failure ends the check as a different token, with check_possible
    // already true.
    while (!session.lock(false)) {
        if (token_state().status.reader_status != reader_status_locked) return false;
        if (!logon) show_wait(diag::translate_text("Please wait without removing your smart card or token..."));
        diag::log_line("The reader is locked. wait until the reader is unlocked.");
        platform::sleep_ms(1000);
    }
    platform::sleep_ms(1000);
    const ReaderHandle& r = session.reader();
    util::SecretArray<std::uint8_t, challenge_size> challenge;
    // The steps short-circuit: select the master file, select the single sign-on area, get a
    // challenge, then authenticate externally with key 2. The first failure leaves its status for
    // the log line below.
    const bool same = select_mf(r.handle, r.reader_id) && select_df(r.handle, r.reader_id, sso_area_suffix) &&
                      get_challenge(r.handle, r.reader_id, challenge.bytes) &&
                      external_authenticate(session.driver(), r, key_reference_authentication, challenge.bytes,
                                            keys.key2.bytes);
    if (!same) {
        const CardStatus& s = token_state().status;
        diag::log_line(
            "Challenge-response failed. Windows last error: %lu. Driver return status: 0x%X. Smart card status: "
            "0x%02X 0x%02X",
            s.windows_error, s.reader_status, s.sw1, s.sw2);
        diag::log_line("The user may has inserted an incorrect smart card.");
    }
    return same;
}

// The progress text ends with the check, whichever way it ended.
bool challenge_response_check(bool* check_possible) {
    diag::log_line("Make sure that the user did not swap the card.");
    const bool same = authenticate_inserted_card(check_possible);
    // This also closes a progress text shown during a locked-reader wait.
    close_wait();
    return same;
}

bool serial_number_check(bool* check_possible) {
    driver::DeviceHandle device;
    std::uint8_t first[8] = {}, second[8] = {};
    // Once the device has opened, check_possible becomes true even if the serial read fails, so
    // the failed read counts as a different token.
    if (!device.open() || !driver::get_serial_number(device.get(), first, second)) {
        if (device.valid()) *check_possible = true;
        diag::log_line("Get serial number failed. %s.", diag::error_text());
        diag::set_error_text("%s", diag::translate_text("Unable to read the smart card.\nPlease ensure you have "
                                                        "properly inserted the token or Smart Card."));
        return false;
    }
    *check_possible = true;
    const bool same = std::equal(std::begin(first), std::end(first), std::begin(second));
    if (!same)
        diag::log_line(
            "The serial number of the e-Tessera is different.\nThis is not the e-tessera that you used for logon.");
    return same;
}

}  // namespace

void set_token_ui_hooks(const TokenUiHooks& hooks) { hooks_storage() = hooks; }
const TokenUiHooks& token_ui_hooks() { return hooks_storage(); }

bool is_same_card(bool* check_possible) {
    *check_possible = false;
    if (reader_edition()) return challenge_response_check(check_possible);
    if (driver_edition()) return serial_number_check(check_possible);
    // On other platforms no check runs and check_possible stays false.
    return true;
}

bool wait_until_smart_card_is_inserted(bool quiet) {
    for (;;) {
        diag::log_line("wait_until_smart_card_is_inserted()");
        bool present = true;
        // If the presence query itself fails, the loop ends and the identity check runs as if a
        // token were present. Each pass needs the insertion dialog to return true.
        while (get_card_presence(&present) && !present) {
            if (!hooks_storage().card_insertion_dialog || !hooks_storage().card_insertion_dialog()) return false;
        }
        if (reader_edition()) platform::sleep_ms(1000);
        bool check_possible = false;
        // A check that could not run counts as success, so only a check that ran and failed
        // repeats. In quiet mode the repeat comes every 100 ms, with no dialog and no limit.
        if (is_same_card(&check_possible) || !check_possible) return true;
        if (quiet) {
            platform::sleep_ms(100);
        } else {
            if (!hooks_storage().card_removal_dialog) return false;
            hooks_storage().card_removal_dialog();
        }
    }
}

bool usb_e_tessera_can_retry(std::uint32_t reader_status, std::uint16_t status_word, const char* wait_text) {
    bool present = true;
    // Presence is asked only for reader failures other than the locked-card word 0x6983. A failed
    // query keeps `present` true.
    if (reader_status != 0 && status_word != sw_locked_card) {
        bool answer = true;
        if (get_card_presence(&answer)) present = answer;
    }
    // Missing token (status 2, 6 or 8, or not present): wait for it, and give up with false if the
    // wait gives up.
    if (reader_status == reader_status_not_found || reader_status == reader_status_six ||
        reader_status == reader_status_no_card || !present) {
        if (!wait_until_smart_card_is_inserted(false)) {
            diag::log_line("usb_e_tessera_can_retry() return %d", 0);
            return false;
        }
    } else if (reader_status == reader_status_locked) {
        show_wait(wait_text);
        platform::sleep_ms(100);
        diag::log_line("usb_e_tessera_can_retry() return %d", 1);
        return true;
    }
    if (reader_status == 0) {
        if (status_word == sw_locked_card) {
            diag::log_error(0, "The smart card or token is locked.");
        } else {
            diag::log_line("usb_e_tessera_can_retry(). Smart card status: 0x%02X 0x%02X", status_word >> 8,
                           status_word & 0xFF);
        }
    }
    // After a successful wait these statuses retry; for example, status 8 returns true. Status 0
    // with 0x6983 falls through with `present` true and returns false.
    if (reader_status == reader_status_not_found || reader_status == reader_status_locked ||
        reader_status == reader_status_six || reader_status == reader_status_no_card) {
        diag::log_line("usb_e_tessera_can_retry() return %d", 1);
        return true;
    }
    // Any other reader status retries only when the token was reported absent and the wait has
    // since returned.
    const bool retry = !present;
    diag::log_line("usb_e_tessera_can_retry() return %d", retry ? 1 : 0);
    return retry;
}

}  // namespace dvx::token
