/*
 * Opens the reader device and drives the reader session steps through send_reader_function,
 * recording each failure in the shared token state and the last-error text. open_card_reader
 * decides whether the security driver carries commands and stores that in token_state(). Every
 * later step reads that flag and, when it is set, returns true without sending anything. A session
 * runs open, select, lock and power up, card commands, power down and unlock, unselect, then
 * close, and the clean-up steps keep the first failure as the one reported.
 */
#include "token/reader_channel.h"

#include <array>
#include <string>

#include "diag/error_text.h"
#include "diag/log.h"
#include "driver/queries/machine_queries.h"
#include "driver/transport/request_block.h"
#include "platform/clock.h"
#include "platform/device.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "token/card_status.h"
#include "token/reader_frame.h"
#include "token/token_text.h"
#include "util/registry.h"
#include "util/text.h"

namespace dvx::token {

namespace {

constexpr std::size_t reader_name_size = 256;

bool security_driver_edition() {
    const char* name = driver::get_platform_name();
    return util::equals_ignore_case(name, "Bastion") || util::equals_ignore_case(name, "Roamer");
}

// The configured device name ("" when the value is absent or empty).
std::string configured_reader_name() {
    // One byte longer than the size passed to the query and zero-initialised, so a value that
    // fills all 256 bytes still ends in a terminator.
    std::array<char, reader_name_size + 1> name{};
    if (util::reg_query_entry_value(platform::hkey_local_machine, reader_service_key, reader_name_value, name.data(),
                                    static_cast<std::uint32_t>(reader_name_size)) != platform::error_success)
        return {};
    return std::string(name.data());
}

platform::Handle open_reader_device_once() {
    if (token_state().via_security_driver) return platform::device_open(driver::security_device_name);
    const std::string name = configured_reader_name();
    if (!name.empty()) {
        const platform::Handle h = platform::device_open("\\\\.\\" + name);
        if (h != platform::invalid_handle) return h;
    }
    const platform::Handle h = platform::device_open(reader_device);
    if (h != platform::invalid_handle) return h;
    return platform::device_open(tfm_reader_device);
}

// One session function whose failure records the status and appends `text` (with "%s" taking
// the reader status text). With keep_first, an earlier failure stays the one reported.
bool session_step(platform::Handle handle, std::uint32_t function, std::uint32_t reader_id, const char* text,
                  bool keep_first) {
    FrameAnswer answer;
    send_reader_function(handle, function, reader_id, 0, answer);
    if (answer.reached_card()) return true;
    // Read before record_failure, so it reflects only failures from earlier steps: with keep_first
    // and an earlier failure, the new failure adds no text.
    const bool first = !(keep_first && failure_recorded());
    record_failure(answer.windows_error, answer.reader_status, keep_first);
    if (first) append_error(answer.windows_error, text, reader_status_text(answer.reader_status));
    return false;
}

// Keeps the last attempt's error and status for the report; 100 attempts mean up to 99 pauses of
// 200 ms, about 19.8 s.
bool lock_reader(platform::Handle handle, std::uint32_t reader_id, int attempts) {
    std::uint32_t windows_error = 0, status = 0;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (attempt > 0) platform::sleep_ms(retry_pause_ms);
        FrameAnswer answer;
        send_reader_function(handle, function_lock_reader, reader_id, 0, answer);
        if (answer.reached_card()) return true;
        windows_error = answer.windows_error;
        status = answer.reader_status;
        // A sent request answered with the locked status ends the retries at once; unsent requests
        // and other statuses are tried again.
        if (answer.sent && status == reader_status_locked) break;
    }
    record_failure(windows_error, status);
    append_error(windows_error, "Failed to lock the USB smart card reader. %s", reader_status_text(status));
    diag::log_line("  ERROR: Unable to lock reader! Status = 0x%x\n", status);
    return false;
}

bool power_up(platform::Handle handle, std::uint32_t reader_id) {
    FrameAnswer answer;
    send_reader_function(handle, function_power_up, reader_id, 0, answer);
    if (answer.reached_card()) {
        diag::log_line("Reader is powered up.");
        return true;
    }
    // The reader was locked just before, so it is unlocked again on failure; the result of that
    // unlock is ignored.
    FrameAnswer unlock;
    send_reader_function(handle, function_unlock_reader, reader_id, 0, unlock);
    record_failure(answer.windows_error, answer.reader_status);
    append_error(answer.windows_error, "Failed to power up the USB smart card reader. %s",
                 reader_status_text(answer.reader_status));
    return false;
}

bool lock_and_power_up_with(platform::Handle handle, std::uint32_t reader_id, int attempts) {
    // Through the security driver there is no lock or power step to send.
    if (token_state().via_security_driver) return true;
    if (!lock_reader(handle, reader_id, attempts)) return false;
    diag::log_line("-->Reader is locked.");
    return power_up(handle, reader_id);
}

}  // namespace

bool reader_via_security_driver() { return token_state().via_security_driver; }

bool open_card_reader(platform::Handle* handle) {
    *handle = platform::invalid_handle;
    const bool via_driver = security_driver_edition();
    clear_card_status();
    diag::clear_error_text();
    // Stored before the open loop because open_reader_device_once reads it to choose the device,
    // and every later step reads it too.
    token_state().via_security_driver = via_driver;
    for (int attempt = 0; attempt < open_attempts; ++attempt) {
        if (attempt > 0) platform::sleep_ms(retry_pause_ms);
        *handle = open_reader_device_once();
        if (*handle != platform::invalid_handle) return true;
    }
    // Only the error of the last attempt is recorded.
    const std::uint32_t error = platform::last_error();
    record_failure(error, 0);
    append_error(error, "Unable to access smart card USB driver.");
    return false;
}

bool close_card_reader(platform::Handle handle) {
    if (platform::device_close(handle)) return true;
    const std::uint32_t error = platform::last_error();
    append_error(error, "Unable to close USB driver handle.");
    return false;
}

bool select_card_reader(platform::Handle handle, std::uint32_t reader_number, std::uint32_t* reader_id) {
    *reader_id = 0;
    if (token_state().via_security_driver) return true;
    FrameAnswer answer;
    send_reader_function(handle, function_select_reader, 0, reader_number, answer);
    if (answer.reached_card()) {
        *reader_id = answer.reader_id;
        return true;
    }
    record_failure(answer.windows_error, answer.reader_status);
    append_error(answer.windows_error, "Failed to select the USB smart card reader. %s",
                 reader_status_text(answer.reader_status));
    return false;
}

bool unselect_card_reader(platform::Handle handle, std::uint32_t reader_id) {
    if (token_state().via_security_driver) return true;
    return session_step(handle, function_unselect_reader, reader_id,
                        "Failed to unselect the USB smart card reader. %s", true);
}

bool lock_and_power_up(platform::Handle handle, std::uint32_t reader_id) {
    return lock_and_power_up_with(handle, reader_id, lock_attempts);
}

bool lock_and_power_up_once(platform::Handle handle, std::uint32_t reader_id) {
    return lock_and_power_up_with(handle, reader_id, 1);
}

// The unlock is sent even when power-down failed, and the return value reflects only the unlock.
bool power_down_and_unlock(platform::Handle handle, std::uint32_t reader_id) {
    if (token_state().via_security_driver) return true;
    FrameAnswer down;
    send_reader_function(handle, function_power_down, reader_id, 0, down);
    if (down.reached_card()) {
        diag::log_line("Reader is powered down.");
    } else {
        record_failure(down.windows_error, down.reader_status, true);
        // When an earlier text exists, only a short sentence goes in front of it, so the earlier
        // detail stays readable.
        if (diag::error_text_is_empty())
            append_error(down.windows_error, "Failed to power down the USB smart card reader. %s",
                         reader_status_text(down.reader_status));
        else
            diag::add_error_text_front("Failed to power down the USB smart card reader.");
    }
    FrameAnswer unlock;
    send_reader_function(handle, function_unlock_reader, reader_id, 0, unlock);
    if (unlock.reached_card()) {
        diag::log_line("<--Reader is unlocked.");
        return true;
    }
    record_failure(unlock.windows_error, unlock.reader_status, true);
    // Text is added only when nothing was reported before, so a power-down failure or an earlier
    // failure keeps its detail.
    append_error_if_empty(unlock.windows_error, "Failed to unlock the USB smart card reader. %s",
                          reader_status_text(unlock.reader_status));
    return false;
}

bool unlock_card_reader(platform::Handle handle, std::uint32_t reader_id) {
    if (token_state().via_security_driver) return true;
    return session_step(handle, function_unlock_reader, reader_id, "Unlock USB smart card reader failed. %s", true);
}

}  // namespace dvx::token
