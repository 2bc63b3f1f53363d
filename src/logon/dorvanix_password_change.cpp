/*
 * Changes the pre-boot password. The driver's character and complexity rules must accept the new
 * password first; then a case-converted copy goes to the driver on the Software edition, or to the
 * token change path on token editions. change_with_driver takes the user id and driver generation,
 * calls the v5 or v4 change, and on failure logs the statuses. When asked, it turns them into a
 * message box through report_change_failure. Every refusal or failure returns 0, and only a
 * completed change returns 1.
 */
#include "logon/dorvanix_password_change.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

#include "diag/catalogue.h"
#include "diag/error_text.h"
#include "diag/format.h"
#include "diag/log.h"
#include "driver/queries/machine_queries.h"
#include "driver/password/password_change.h"
#include "driver/password/password_rules.h"
#include "driver/transport/status_text.h"
#include "driver/queries/generation.h"
#include "driver/queries/tag_queries.h"
#include "driver/queries/edition.h"
#include "logon/logon_ui.h"
#include "logon/password_check.h"
#include "util/wipe.h"

namespace dvx::logon {

using driver::Edition;
using driver::current_edition;
using driver::is_driver_token_edition;
using driver::is_token_edition;

namespace {

// These three driver statuses get messages of their own. Other statuses get the generic text, with
// the driver's status text when one exists.
constexpr std::uint32_t status_length = 0xE0000004u;
constexpr std::uint32_t status_recently_used = 0xE0000005u;
constexpr std::uint32_t status_complexity = 0xE0000006u;
constexpr std::uint32_t error_no_message = 317;
// The copy sent for the change holds at most this many characters of the new password.
constexpr std::size_t longest_password = 127;

using UserId = std::array<char, driver::user_id_size + 1>;

void convert_case(char* text, bool lower) {
    for (; *text; ++text) {
        // The cast to unsigned char keeps tolower and toupper defined for bytes above 0x7F. The
        // conversion works in place up to the terminator.
        const auto c = static_cast<unsigned char>(*text);
        *text = static_cast<char>(lower ? std::tolower(c) : std::toupper(c));
    }
}

bool rules_accept(const char* old_password, const char* new_password) {
    // The complexity check runs only when the characters pass. Only the exact complexity_accepted
    // result counts as a pass.
    if (!driver::check_password_characters(new_password)) return false;
    return driver::check_password_complexity(new_password, std::strlen(new_password), old_password,
                                             std::strlen(old_password)) == driver::complexity_accepted;
}

void show_formatted(const char* english_format, std::uint32_t value) {
    char text[1024];
    diag::format_to(text, sizeof text, diag::translate_text(english_format), value);
    logon_ui().message_box_text(text, box_warning);
}

void report_change_failure(std::uint32_t status, std::uint32_t windows_error, std::size_t new_length,
                           std::uint32_t limit) {
    // A Windows error without a driver status, or a status without a text of its own.
    const bool plain_failure = (status == 0 && windows_error != 0) ||
                               (status != status_length && status != status_recently_used &&
                                status != status_complexity && diag::ntstatus_to_dos_error(status) == error_no_message);
    if (plain_failure) {
        logon_ui().message_box("Change password failed.", box_warning);
    } else if (status == status_length) {
        // limit comes back from the driver's change call. Example: a 5-character password with
        // limit 8 gives "too short … 8"; 20 characters with limit 16 gives "too long … 16".
        if (new_length < limit)
            show_formatted("Password is too short. Minimum password length is %lu", limit);
        else
            show_formatted("Password is too long. Maximum password length is %lu", limit);
    } else if (status == status_recently_used) {
        logon_ui().message_box("The new password that you have choosen has been recently used.", box_warning);
    } else if (status == status_complexity) {
        logon_ui().message_box("The password does not meet Dorvanix\xAE password complexity requirements.",
                               box_warning);
    } else {
        // Any other status: the translated generic text followed by the driver's own text for the
        // status, shown as an error box.
        char text[2048];
        diag::format_to(text, sizeof text, "%s %s", diag::translate_text("Change password failed."),
                        driver::driver_status_text(status));
        logon_ui().message_box_text(text, box_error);
    }
}

// The user id for the change and whether the driver is the newer generation; false when the
// driver names nobody.
bool change_user_id(UserId& id, bool* newer) {
    // A nonzero result means the driver gave no user id. The caller then returns 0 without calling
    // the driver's change.
    if (driver::preboot_user_id(id) != 0) {
        diag::log_line("Get logon verifier failed. %s", diag::error_text());
        return false;
    }
    *newer = driver::driver_generation() == driver::DriverGeneration::newer;
    return true;
}

int change_with_driver(const char* old_password, const char* new_password, int report) {
    diag::debug_line("Change Dorvanix");
    diag::clear_error_text();
    UserId id{};
    bool newer = false;
    if (!change_user_id(id, &newer)) return 0;
    // The user id's case policy is applied in place. Lower case is checked first, so it wins when
    // both policies are set.
    if (driver::user_id_to_lower()) {
        diag::debug_line("Convert user id to lower case.\n");
        convert_case(id.data(), true);
    } else if (driver::user_id_to_upper()) {
        diag::debug_line("Convert user id to upper case.\n");
        convert_case(id.data(), false);
    }
    std::uint32_t limit = 0, result2 = 0, status = 0, windows_error = 0;
    // The newer driver generation takes the v5 call; every other generation takes v4. Both share
    // one signature.
    auto change = newer ? driver::change_password_v5 : driver::change_password_v4;
    change(id.data(), old_password, new_password, &limit, &result2, &status, &windows_error);
    // Success needs both a zero driver status and a zero Windows error.
    if (status == 0 && windows_error == 0) {
        diag::log_line("Dorvanix password successfully changed.");
        return 1;
    }
    diag::log_line("Change Dorvanix password (Windows error code: %lu, driver return status: 0x%08X)", windows_error,
                   status);
    // The driver's message texts are logged only when there is a driver status. A Windows error
    // alone is logged by the line above.
    if (status != 0) {
        diag::log_line("Driver error message: %s", diag::driver_message_text_static(status));
        diag::log_line("NTSTATUS: 0x%X. %s", status, driver::driver_status_text(status));
    }
    // The length passed is that of the case-converted copy, which is what the driver checked
    // against limit.
    if (report) report_change_failure(status, windows_error, std::strlen(new_password), limit);
    return 0;
}

}  // namespace

int change_dorvanix_password(const char* old_password, const char* new_password, int report) {
    // Null passwords are treated as empty, so the rules and strlen never receive null.
    if (!old_password) old_password = "";
    if (!new_password) new_password = "";
    if (!rules_accept(old_password, new_password)) {
        // The refusal shown is the rules' own error text, translated.
        if (report) logon_ui().message_box_text(diag::translate_text(diag::error_text()), box_warning);
        return 0;
    }
    util::SecretArray<char, longest_password + 1> converted;
    std::strncpy(converted.bytes.data(), new_password, longest_password);
    // The rules above saw the new password before case conversion. The change itself receives the
    // converted copy.
    if (driver::password_to_lower()) {
        diag::log_line("Convert password to lower case.\n");
        convert_case(converted.bytes.data(), true);
    } else if (driver::password_to_upper()) {
        diag::log_line("Convert password to upper case.\n");
        convert_case(converted.bytes.data(), false);
    }
    const Edition edition = current_edition();
    if (edition == Edition::software) return change_with_driver(old_password, converted.bytes.data(), report);
    // Token editions change the password only when a token change path is set. Without one, they
    // fall through to the "not supported" log and return 0.
    if ((is_token_edition(edition) || is_driver_token_edition(edition)) && token_password_paths().change)
        return token_password_paths().change(old_password, converted.bytes.data(), report);
    diag::log_line("Change %s password is not supported for this platform (%s).", "Dorvanix",
                   driver::get_platform_name());
    return 0;
}

}  // namespace dvx::logon
