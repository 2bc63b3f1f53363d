/*
 * Reads and writes the accounts on the user's token, choosing the transport by platform name: the
 * card file for two names, the security driver's single sign-on data command for the rest. Loading
 * retries in loops, asking through a yes/no box and waiting for the card, then turns the raw area
 * into a blob with token_area_to_blob. Saving parses the caller's blob into the shared table, may
 * drop the oldest accounts after asking, and writes the area that table_to_token_area builds from
 * the table.
 */
#include "sso/sso_token.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "diag/catalogue.h"
#include "diag/error_text.h"
#include "diag/log.h"
#include "driver/transport/channel.h"
#include "driver/transport/driver_state.h"
#include "driver/queries/token_queries.h"
#include "platform/clock.h"
#include "platform/ui.h"
#include "sso/sso_state.h"
#include "sso/sso_store.h"
#include "sso/token_area.h"
#include "token/card_objects.h"
#include "token/card_status.h"
#include "token/card_wait.h"
#include "util/text.h"
#include "util/wipe.h"

namespace dvx::sso {

namespace {

using Area = util::SecretArray<std::uint8_t, token_area_size>;
// ask compares the box's return with this alone, so any other answer counts as no.
constexpr std::uint32_t yes = 6;
constexpr std::uint32_t mb_yes_no_question = 0x24;
constexpr const char* wait_text = "Please wait without removing your smart card or token...";
constexpr std::uint32_t failure_unexplained = 0xFFFFFFFFu;

// Case-insensitive match on the two platform names that reach the token through its card file; any
// other token platform goes through the driver.
bool through_card(std::string_view platform) {
    return util::equals_ignore_case(platform, "E-Tessera") || util::equals_ignore_case(platform, "BIO");
}

bool ask(const char* question) {
    const std::u16string text = diag::translate_text_to_wide(question);
    const std::u16string caption = diag::translate_text_to_wide("Dorvanix");
    return platform::message_box(platform::foreground_window(), text.c_str(), caption.c_str(), mb_yes_no_question) ==
           static_cast<std::int32_t>(yes);
}

// Each hook is checked before use, so a missing hook just skips that step.
void show_progress() {
    const token::TokenUiHooks& h = token::token_ui_hooks();
    const bool logon = h.logon_scenario && h.logon_scenario();
    if (!logon && h.show_wait_message)
        h.show_wait_message(diag::translate_text("Reading data from the smart card or token. Please wait..."));
}

void close_progress() {
    if (token::token_ui_hooks().close_wait_message) token::token_ui_hooks().close_wait_message();
}

// First non-zero status in this order, else failure_unexplained; e.g. (0, 0x1F, 2) gives 0x1F, and
// (0, 0, 0) gives -1 so a failure never reads as success.
std::uint32_t driver_failure(std::uint32_t windows_error, std::uint32_t status, std::uint32_t sub_status) {
    if (windows_error) return windows_error;
    if (status) return status;
    if (sub_status) return sub_status;
    return failure_unexplained;
}

void driver_statuses(std::uint32_t* windows_error, std::uint32_t* status, std::uint32_t* sub_status) {
    driver::get_low_level_status(windows_error, status, sub_status);
}

// Retries the card-file read, pausing a second after each failure, while the retry check accepts
// the reader status and status word. The length is reset on each pass because the load may change
// it. Returns 0 at the first success, else the last failure's status code.
std::uint32_t read_area_from_card(Area& area) {
    std::uint32_t result = 0;
    for (;;) {
        std::int32_t length = static_cast<std::int32_t>(token_area_size);
        if (token::load_sso_file(area.bytes, &length, nullptr)) return 0;
        std::uint32_t windows_error = 0, reader_status = 0;
        std::uint16_t sw = 0;
        token::get_card_status(&windows_error, &reader_status, &sw);
        result = static_cast<std::uint32_t>(token::card_status_code(windows_error, reader_status, sw));
        platform::sleep_ms(1000);
        if (!token::usb_e_tessera_can_retry(reader_status, sw, diag::translate_text(wait_text))) break;
    }
    const token::CardStatus& s = token::token_state().status;
    diag::log_line("Load SSO data failed. Driver return status: 0x%X. Smart card status: 0x%02X 0x%02X)",
                   s.reader_status, s.sw1, s.sw2);
    diag::log_line("%s", diag::error_text());
    return result;
}

// Opens a fresh device handle on each attempt. Another attempt follows only when the presence
// query works, reports the card absent, and the card is then inserted; every other failure returns
// at once.
std::uint32_t read_area_from_driver(Area& area) {
    for (;;) {
        driver::DeviceHandle device;
        if (device.open() &&
            driver::access_sso_data(device.get(), driver::sso_operation_read, 0, area.bytes.data(),
                                    static_cast<std::uint32_t>(token_area_size)))
            return 0;
        // A failed open has no driver statuses to fetch, so its open error stands first.
        std::uint32_t windows_error = device.valid() ? 0 : device.open_error(), status = 0, sub = 0;
        if (device.valid()) driver_statuses(&windows_error, &status, &sub);
        diag::log_line("Load SSO data failed. Driver return status: 0x%X. Sub function status: 0x%X.", status, sub);
        bool present = true;
        if (!token::get_card_presence(&present) || present || !token::wait_until_smart_card_is_inserted(false))
            return driver_failure(windows_error, status, sub);
    }
}

}  // namespace

// Each failed read is logged and offered for retry; declining, or no card being inserted, returns
// that status with the blob untouched. After a read, any area that fails a check leaves the blob
// all zero, the table empty and returns -1.
std::uint32_t load_sso_from_token(std::string_view platform, std::uint8_t* blob, std::uint32_t size) {
    Area area;
    std::uint32_t result = 0;
    for (;;) {
        show_progress();
        result = through_card(platform) ? read_area_from_card(area) : read_area_from_driver(area);
        close_progress();
        if (result == 0) break;
        diag::log_error(0, "Unable to load data from the smart card or token.");
        diag::log_line("%s", diag::error_text());
        if (!ask("Reading data from smart card or token failed. Do you want to retry?")) return result;
        if (!token::wait_until_smart_card_is_inserted(false)) return result;
    }
    clear_sso_table();
    // Zeroes the blob for a count byte above the record limit before any conversion.
    if (area.bytes[0] > token_max_records) {
        diag::log_error(0, "SSO data overflow (%lu).", static_cast<std::uint32_t>(area.bytes[0]));
        std::fill_n(blob, size, std::uint8_t{0});
        return failure_unexplained;
    }
    diag::log_line("SSO data from e-tessera");
    bool signed_area = false;
    const TokenAreaStatus status = token_area_to_blob(area.bytes, blob, size, &signed_area);
    if (status == TokenAreaStatus::invalid) diag::log_error(0, "SSO data is invalid.");
    // Covers invalid and bad_signature; both have already zeroed the blob.
    if (status != TokenAreaStatus::ok) {
        clear_sso_table();
        return failure_unexplained;
    }
    diag::log_line(signed_area ? "SSO data successfully loaded and verified."
                               : "SSO data successfully loaded from the e-tessera");
    return 0;
}

// `stored` receives the whole zero-padded working copy first, so declining the trim still reports
// the caller's blob as it was.
std::uint32_t save_sso_to_token(std::string_view platform, const std::uint8_t* caller_blob, std::uint32_t caller_size,
                                std::uint8_t* stored) {
    Area area;
    util::SecretArray<std::uint8_t, sso_blob_size> work;
    const std::uint32_t size = std::min<std::uint32_t>(caller_size, sso_blob_size);
    std::copy_n(caller_blob, size, work.bytes.begin());
    std::uint8_t* blob = work.bytes.data();
    std::copy(work.bytes.begin(), work.bytes.end(), stored);
    diag::log_line("Store SSO data to the e-tessera.");
    clear_sso_table();
    parse_sso_blob(blob, size, nullptr, nullptr);
    // Only the card platforms trim. The table is newest first, so indexes from token_max_records
    // up are the least recently used; with two accounts too many, the last two are deleted.
    if (through_card(platform) && sso_account_count() > token_max_records) {
        if (!ask("There is not enough space to remember this account.\nDo you want to replace the least recently "
                 "used account?"))
            return 0;
        // Names are copied out first: sso_account_name's buffer is overwritten on each call, and
        // deleting changes the blob the table describes.
        std::vector<std::u16string> names;
        for (std::uint32_t i = token_max_records; i < sso_account_count(); ++i)
            names.emplace_back(sso_account_name(static_cast<int>(i)));
        for (const auto& name : names) delete_sso_account(blob, size, name.c_str());
        clear_sso_table();
        parse_sso_blob(blob, size, nullptr, nullptr);
        // Refreshed so the caller caches the blob without the dropped accounts.
        std::copy(work.bytes.begin(), work.bytes.end(), stored);
    }
    // Built from the table, capped at token_max_records entries; the driver platforms are not
    // trimmed above, so extra accounts stay in `stored` but not in the area.
    table_to_token_area(area.bytes);
    if (!token::wait_until_smart_card_is_inserted(false)) return failure_unexplained;
    if (through_card(platform)) {
        std::uint32_t result = 0;
        for (;;) {
            std::uint32_t windows_error = 0, reader_status = 0;
            std::uint16_t sw = 0;
            // On success only the status word is fetched, leaving reader_status 0 for the retry
            // check.
            if (token::store_sso_file(area.bytes)) {
                diag::log_line("SSO data is successfully written.");
                token::get_card_status(nullptr, nullptr, &sw);
                result = 0;
            } else {
                token::get_card_status(&windows_error, &reader_status, &sw);
                diag::log_line("Save SSO data failed. Driver return status: 0x%X. Smart card status: 0x%02X 0x%02X)",
                               reader_status, sw >> 8, sw & 0xFF);
                diag::log_line("%s", diag::error_text());
                result = static_cast<std::uint32_t>(token::card_status_code(windows_error, reader_status, sw));
            }
            // Asked after a success too (reader status 0, the card's 90 00): it logs the card's
            // last status and declines.
            const bool retry = token::usb_e_tessera_can_retry(reader_status, sw, diag::translate_text(wait_text));
            // Loops only while the write fails and the retry check allows another try.
            if (result == 0 || !retry) break;
        }
        close_progress();
        return result;
    }
    // The driver platforms make one attempt with no retry, writing the whole area at offset 0.
    driver::DeviceHandle device;
    if (device.open() && driver::access_sso_data(device.get(), driver::sso_operation_write, 0, area.bytes.data(),
                                                 static_cast<std::uint32_t>(token_area_size)))
        return 0;
    std::uint32_t windows_error = device.valid() ? 0 : device.open_error(), status = 0, sub = 0;
    if (device.valid()) driver_statuses(&windows_error, &status, &sub);
    diag::log_line("Save SSO data failed. Driver return status: 0x%X. Driver sub function status: 0x%X)", status, sub);
    return driver_failure(windows_error, status, sub);
}

}  // namespace dvx::sso
