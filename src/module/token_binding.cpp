/*
 * Routes the logon layer's token password check and change by the driver edition. Card editions
 * verify or change the password on the card; driver-token editions go through the shared driver
 * handle. Failures are logged, shown to the user only when report is nonzero, and returned as a
 * nonzero status. A check answers 0 on success and a change answers 1. bind_token_layer installs
 * these paths together with the dialogs' token UI hooks, and unbind_token_layer clears both.
 */
#include "module/token_binding.h"

#include <cstring>

#include "diag/catalogue.h"
#include "diag/error_text.h"
#include "diag/log.h"
#include "dialogs/progress_windows.h"
#include "dialogs/token_dialogs.h"
#include "driver/password/password_change.h"
#include "driver/queries/edition.h"
#include "driver/queries/token_queries.h"
#include "driver/transport/channel.h"
#include "driver/transport/driver_state.h"
#include "logon/logon_ui.h"
#include "logon/password_check.h"
#include "module/provider_hooks.h"
#include "platform/clock.h"
#include "token/card_password.h"
#include "token/card_session.h"
#include "token/card_status.h"
#include "token/card_wait.h"

namespace dvx::module {

namespace {

// Statuses of the driver's re-authentication on "Bastion" and "Roamer".
constexpr std::uint32_t driver_token_wrong_password = 0x03006300;
constexpr std::uint32_t driver_token_locked = 0x03006983;
constexpr std::uint32_t driver_token_finger_first = 0x02000000;
constexpr std::uint32_t driver_token_finger_last = 0x020000FF;
constexpr std::uint32_t card_retry_pause_ms = 1000;
constexpr const char* incorrect_password = "The password that you have entered is incorrect.";

// Answers false when the provider handed down no hook.
bool logon_scenario() {
    const auto hook = provider_hooks().logon_scenario;
    return hook && hook();
}

// Picks the first nonzero status in priority order. With all three zero it answers all-ones, so a
// failure is never returned as 0, which callers read as success.
std::uint32_t first_nonzero(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    if (a) return a;
    if (b) return b;
    if (c) return c;
    return 0xFFFFFFFFu;
}

std::uint32_t low_level_failure() {
    std::uint32_t windows_error = 0, driver_status = 0, sub_status = 0;
    driver::get_low_level_status(&windows_error, &driver_status, &sub_status);
    // A Windows error outranks the driver status, which outranks the sub-status.
    return first_nonzero(windows_error, driver_status, sub_status);
}

void show_error_text(std::uint32_t flags) {
    // Shows the current diagnostic error text, translated, in a box with the given flags.
    logon::logon_ui().message_box_text(diag::translate_text(diag::error_text()), flags);
}

// --- "E-Tessera" and "BIO": the card checks the password ---

struct CardOutcome {
    // Whether the last verify attempt accepted the password. The other three fields are the card
    // status read right after that attempt.
    bool accepted = false;
    std::uint32_t windows_error = 0;
    std::uint32_t reader_status = 0;
    // Logged as two bytes, high byte then low byte; for example, 0x1234 is logged as 0x12 0x34.
    std::uint16_t status_word = 0;
};

CardOutcome verify_with_card(const char* password) {
    CardOutcome o;
    // Loops until the card accepts the password or usb_e_tessera_can_retry declines. Each failed
    // attempt is logged and followed by a one-second pause before the retry decision.
    for (;;) {
        o.accepted = token::verify_card_password(password);
        // The status is read even on success, so the outcome always describes the last attempt.
        token::get_card_status(&o.windows_error, &o.reader_status, &o.status_word);
        if (o.accepted) {
            diag::debug_line("User has entered the correct password.");
            return o;
        }
        diag::log_error(o.windows_error,
                        "Password verification failed. Driver return status: 0x%X. Smart card status: 0x%02X 0x%02X)",
                        o.reader_status, o.status_word >> 8, o.status_word & 0xFF);
        diag::log_line("%s", diag::error_text());
        platform::sleep_ms(card_retry_pause_ms);
        if (!token::usb_e_tessera_can_retry(o.reader_status, o.status_word,
                                            diag::translate_text("Verifying the e-tessera. Please wait...")))
            return o;
    }
}

// Reports only the first failing layer, in this order: Windows error, reader status, then the
// card's status word.
void report_card_failure(const CardOutcome& o) {
    if (o.windows_error != 0) {
        diag::log_error(o.windows_error, "Password verification failed.");
        show_error_text(logon::box_error);
        return;
    }
    if (o.reader_status != 0) {
        diag::log_line("Password verification failed. Driver return status: 0x%X", o.reader_status);
        logon::logon_ui().message_box(token::reader_status_text(o.reader_status), logon::box_error);
        return;
    }
    // A blocked card gets the locked-token dialog instead of a message box.
    if (o.status_word == token::sw_blocked) {
        diag::log_line("Too many wrong password attempts. Smart card is locked out.");
        dialogs::locked_token_dialog();
        return;
    }
    // Any status word other than blocked or wrong password shows the diagnostic error text. Only
    // the wrong-password word gets the plain incorrect-password box.
    if (o.status_word != token::sw_wrong_password) {
        diag::log_line("Password verification failed. Smart card status: 0x%02X 0x%02X", o.status_word >> 8,
                       o.status_word & 0xFF);
        show_error_text(logon::box_error);
        return;
    }
    logon::logon_ui().message_box(incorrect_password, logon::box_error);
}

std::uint32_t check_with_card(const char* password, int report) {
    // The verifying window stays up through the whole retry loop and closes before any failure box
    // appears.
    dialogs::begin_verifying();
    const CardOutcome o = verify_with_card(password);
    dialogs::end_verifying();
    if (o.accepted) return 0;
    if (report) report_card_failure(o);
    // card_status_code folds the three statuses into one code. A zero there would read as success,
    // so it is replaced by the wrong-password status.
    const std::int32_t code = token::card_status_code(o.windows_error, o.reader_status, o.status_word);
    return code == 0 ? logon::status_wrong_password : static_cast<std::uint32_t>(code);
}

// --- "Bastion" and "Roamer": the driver asks the token ---

std::uint32_t re_authenticate(const char* password) {
    // Without a shared handle, the handle's last Windows error or driver status is returned, or
    // all-ones when both are zero.
    if (!driver::ensure_shared_driver_handle())
        return first_nonzero(driver::last_windows_error(), driver::last_driver_status(), 0);
    std::uint32_t status = 0;
    // A failed call that left status at 0 takes the low-level status instead. After a successful
    // call, status is returned as the driver wrote it.
    if (!driver::re_authenticate(driver::shared_driver_handle(), password, &status) && status == 0)
        status = low_level_failure();
    return status;
}

void report_driver_token_failure(std::uint32_t status) {
    // The locked status gets the locked-token dialog and no message box.
    if (status == driver_token_locked) {
        diag::log_line("Too many attempts of entering incorrect password. Smart card is locked.");
        dialogs::locked_token_dialog();
        return;
    }
    // Statuses in this range only write debug lines and show no box.
    if (status >= driver_token_finger_first && status <= driver_token_finger_last) {
        diag::debug_line("");
        diag::debug_line("GUI_CALLBACK");
        diag::debug_line("Starting of fingerprint authentication.");
        return;
    }
    // A wrong password gets only a debug line, while any other status is logged. Every status that
    // is neither locked nor in the fingerprint range ends in the incorrect-password box.
    if (status == driver_token_wrong_password)
        diag::debug_line("Incorrect password.");
    else
        diag::log_line("Authentication failed. Status: 0x%X", status);
    logon::logon_ui().message_box(incorrect_password, logon::box_error);
}

std::uint32_t check_through_driver(const char* password, int report) {
    token::wait_until_smart_card_is_inserted(false);
    dialogs::begin_verifying();
    const std::uint32_t status = re_authenticate(password);
    dialogs::end_verifying();
    // Any nonzero status is a failure; the box appears only when report is set.
    if (status != 0 && report) report_driver_token_failure(status);
    return status;
}

// --- changes ---

int change_on_card(const char* old_password, const char* new_password, int report) {
    token::CardSession session;
    std::uint32_t code = 0;
    if (!session.open()) {
        // When the session does not open, the current card status is used. A zero there becomes
        // all-ones so the change is not logged as successful.
        code = static_cast<std::uint32_t>(token::current_card_status_code());
        if (code == 0) code = 0xFFFFFFFFu;
    } else {
        std::uint32_t min_length = 0, max_length = 0;
        code = token::change_card_password(session.reader().handle, session.reader().reader_id, old_password,
                                           new_password, &min_length, &max_length);
    }
    // The session is ended on both paths before the outcome is logged or shown.
    session.end();
    if (code == 0) {
        diag::log_line("Dorvanix password successfully changed.");
        return 1;
    }
    diag::log_line("Change e-tessera password failed (code: %lu).", code);
    if (report) show_error_text(logon::box_warning);
    return 0;
}

int change_through_driver(const char* old_password, const char* new_password, int report) {
    // The token takes 16 characters; a longer password would be cut to a different one.
    if (std::strlen(new_password) > driver::token_password_length) {
        diag::log_line("Password is too long.");
        // Stored as the error text so show_error_text has this message to display.
        diag::set_error_text("%s", "Password is too long.");
        if (report) show_error_text(logon::box_warning);
        return 0;
    }
    std::uint32_t sub_status = 0;
    // The && skips the change when no shared handle can be had, and sub_status is then logged as
    // 0.
    const bool ok = driver::ensure_shared_driver_handle() &&
                    driver::change_password_by_token(driver::shared_driver_handle(), old_password, new_password,
                                                     &sub_status);
    if (ok) {
        diag::log_line("Dorvanix password successfully changed.");
        return 1;
    }
    diag::log_line("Change Dorvanix password through the token failed (sub function status: 0x%X).", sub_status);
    // Keeps any error text already set; only an empty one gets the generic message, so the box
    // never shows empty.
    if (diag::error_text()[0] == 0) diag::set_error_text("%s", "Change password failed.");
    if (report) show_error_text(logon::box_warning);
    return 0;
}

}  // namespace

std::uint32_t check_token_password(const char* password, int report) {
    // A null password is checked as an empty one. Editions that are neither card nor driver-token
    // get the wrong-password status with no check and no message.
    if (!password) password = "";
    const driver::Edition edition = driver::current_edition();
    if (driver::is_token_edition(edition)) return check_with_card(password, report);
    if (driver::is_driver_token_edition(edition)) return check_through_driver(password, report);
    return logon::status_wrong_password;
}

int change_token_password(const char* old_password, const char* new_password, int report) {
    // Null passwords count as empty. Other editions get 0 with nothing logged or shown.
    if (!old_password) old_password = "";
    if (!new_password) new_password = "";
    const driver::Edition edition = driver::current_edition();
    if (driver::is_token_edition(edition)) return change_on_card(old_password, new_password, report);
    if (driver::is_driver_token_edition(edition)) return change_through_driver(old_password, new_password, report);
    return 0;
}

void bind_token_layer() {
    // Takes the dialogs' hooks as they are and replaces only logon_scenario, so the token layer
    // asks the provider through logon_scenario.
    token::TokenUiHooks hooks = dialogs::token_ui_hooks_of_dialogs();
    hooks.logon_scenario = logon_scenario;
    token::set_token_ui_hooks(hooks);
    logon::token_password_paths() = {check_token_password, change_token_password};
}

void unbind_token_layer() {
    // Restores both the hooks and the paths to the empty state that bind_token_layer replaced.
    token::set_token_ui_hooks({});
    logon::token_password_paths() = {nullptr, nullptr};
}

}  // namespace dvx::module
