// Password change requests.
#include "driver/password/password_change.h"

#include <algorithm>
#include <array>

#include "diag/error_text.h"
#include "diag/format.h"
#include "diag/log.h"
#include "driver/queries/boot_config.h"
#include "driver/transport/layouts/password_change.h"
#include "driver/transport/channel.h"
#include "driver/transport/driver_state.h"
#include "driver/transport/low_level.h"
#include "driver/queries/machine_queries.h"
#include "driver/password/password_text.h"
#include "driver/transport/request_block.h"
#include "driver/transport/status_text.h"
#include "driver/queries/tag_queries.h"
#include "util/byte_cursor.h"
#include "util/wipe.h"

namespace dvx::driver {

namespace {

namespace text = password_text;

namespace at = password_change_layout;
// Both change requests start with the user id: 16 characters and a terminator.
constexpr std::size_t user_id_field = user_id_size + 1;

// The layout and wording of one change generation.
struct ChangeLayout {
    // Request code placed in the block by prepare.
    std::uint32_t command;
    std::size_t password_length;  // characters sent; the field holds one more (the terminator)
    // Byte offsets in the request block. The old password sits at the same offset in both layouts;
    // the new password and both result words differ.
    std::size_t old_at, new_at, result1_at, result2_at;
    // Logged at the start of every change of this generation.
    const char* announce;
    // Becomes the error text, with the Windows error code, when the send itself fails.
    const char* send_failure;
};

// Older generation: its own command, password length and offsets for the new password and results.
constexpr ChangeLayout layout_v4{QRVSEC_CHANGE_PASSWORD_V4,
                                 v4_password_length,
                                 at::old_password,
                                 at::v4::new_password,
                                 at::v4::result1,
                                 at::v4::result2,
                                 "Change Dorvanix password for version 4.xx.",
                                 "Call to Change Password (v4.xx) function failed."};
// Current generation. It differs from v4 only in these fields, so one change_password body serves
// both.
constexpr ChangeLayout layout_v5{QRVSEC_CHANGE_PASSWORD,
                                 v5_password_length,
                                 at::old_password,
                                 at::v5::new_password,
                                 at::v5::result1,
                                 at::v5::result2,
                                 "Change Dorvanix password for version 5 onwards.",
                                 "Call to Change Password function failed."};

constexpr const char* driver_not_found = "Security device driver not found!";
constexpr const char* change_failed = "Change password failed.";
constexpr const char* strategy_failed = "Get password change strategy failed.";

// Write-back that tolerates null, so every result pointer of change_password is optional.
void put(std::uint32_t* out, std::uint32_t value) {
    if (out) *out = value;
}

// How the driver wants user ids and passwords cased, asked in the order the request is filled.
struct CaseRules {
    bool user_lower = false;
    bool user_upper = false;
    bool password_lower = false;
    bool password_upper = false;

    // user_upper is asked only when lowering is off, so lowering wins for the user id. Both
    // password flags are always asked.
    static CaseRules ask() {
        CaseRules rules;
        rules.user_lower = user_id_to_lower();
        if (!rules.user_lower) rules.user_upper = user_id_to_upper();
        rules.password_lower = password_to_lower();
        rules.password_upper = password_to_upper();
        return rules;
    }
};

// The order is: open the device, reload the boot sector, read the case rules, fill and recase the
// block, send, copy the results out, then report. Failures return a Windows error and success or
// driver refusal returns the driver status, so the caller must use the out pointers to tell the
// two apart.
std::uint32_t change_password(const ChangeLayout& layout, const char* user_id, const char* old_password,
                              const char* new_password, std::uint32_t* result1, std::uint32_t* result2,
                              std::uint32_t* driver_status, std::uint32_t* windows_error) {
    diag::log_line("%s", layout.announce);

    DeviceHandle device;
    // On an open failure only windows_error is written; result1, result2 and driver_status keep
    // the caller's values.
    if (!device.open()) {
        const std::uint32_t error = device.open_error();
        put(windows_error, error);
        diag::log_error(error, "%s", driver_not_found);
        diag::set_error_text_with_code(error, "%s", driver_not_found);
        return error;
    }
    // The password rules may have changed since the sector was last read. The results are the
    // caller's until the device is open; from here on they describe this change.
    reload_boot_configuration_sector();
    put(driver_status, 0);
    put(windows_error, 0);
    const CaseRules rules = CaseRules::ask();

    // The block is zeroed, so the status starts at 0; it is wiped when it goes out of scope.
    qrvsec_req block;
    // Preset 0, so the status in the block starts at zero before the send.
    block.prepare(layout.command, 0);
    const auto user = block.field(at::user_id, user_id_field);
    // The terminator always stays: a longer user id is cut to the driver's 16 characters.
    text::fill_field(user, user_id, user_id_size);
    if (rules.user_lower)
        text::to_lower(user);
    else if (rules.user_upper)
        text::to_upper(user);

    // Each password field is password_length + 1 bytes. fill_field writes at most password_length
    // characters, so the last byte is always the terminator.
    const auto old_field = block.field(layout.old_at, layout.password_length + 1);
    const auto new_field = block.field(layout.new_at, layout.password_length + 1);
    text::fill_field(old_field, old_password, layout.password_length);
    text::fill_field(new_field, new_password, layout.password_length);
    // If both flags are set, upper-casing runs second and decides the final case.
    if (rules.password_lower) {
        text::to_lower(old_field);
        text::to_lower(new_field);
    }
    if (rules.password_upper) {
        text::to_upper(old_field);
        text::to_upper(new_field);
    }

    const SendResult sent = send_direct(device.get(), block, false);
    // The results and status are read from the block whether or not the send succeeded. After a
    // failed send they hold whatever the block then contains.
    put(result1, block.u32(layout.result1_at));
    put(result2, block.u32(layout.result2_at));
    put(driver_status, block.qrvsec_status());

    if (!sent.sent) {
        put(windows_error, sent.windows_error);
        diag::log_error(sent.windows_error, "%s", layout.send_failure);
        diag::set_error_text_with_code(sent.windows_error, "%s", layout.send_failure);
        return sent.windows_error;
    }
    // The driver refused the change. The driver status is returned, and the logged and reported
    // text both carry the status and the driver's message for it.
    if (sent.status != 0) {
        char message[status_text_size];
        driver_message_line(sent.status, message, sizeof message);
        diag::log_line("Change password failed (status = 0x%X). %s", sent.status, message);
        diag::set_error_text("Change password failed (status = 0x%X). %s", sent.status, message);
        return sent.status;
    }
    diag::debug_line("Password is successfully changed.");
    return 0;
}

// The token's input: old and new password, 16 bytes each, not terminated when 16 long.
using TokenChangeInput = util::SecretArray<std::uint8_t, 2 * token_password_length>;

}  // namespace

// Uses the v4 command, password length and offsets.
std::uint32_t change_password_v4(const char* user_id, const char* old_password, const char* new_password,
                                 std::uint32_t* result1, std::uint32_t* result2, std::uint32_t* driver_status,
                                 std::uint32_t* windows_error) {
    return change_password(layout_v4, user_id, old_password, new_password, result1, result2, driver_status,
                           windows_error);
}

// Uses the v5 command, password length and offsets.
std::uint32_t change_password_v5(const char* user_id, const char* old_password, const char* new_password,
                                 std::uint32_t* result1, std::uint32_t* result2, std::uint32_t* driver_status,
                                 std::uint32_t* windows_error) {
    return change_password(layout_v5, user_id, old_password, new_password, result1, result2, driver_status,
                           windows_error);
}

// 0 maps to an empty string, and any unknown sub-status falls back to the generic change_failed
// text.
const char* token_change_status_text(std::uint32_t sub_status) {
    switch (sub_status) {
        case 0:
            return "";
        case token_status_recently_used:
            return "The new password that you have choosen has been recently used.";
        case token_status_same_password:
            return "The new password must be different from the old password.";
        case token_status_too_short:
            return "The new password is too short.";
        case token_status_too_long:
            return "Password is too long.";
        case token_status_no_permission:
            return "You have no permission to change the password. Please contact your administrator.";
        case token_status_wrong_password:
            return "Change password failed. Please check whether you have entered the correct old password.";
        default:
            return change_failed;
    }
}

// Returns true only when the token answered with sub-status 0 and the command itself succeeded.
// The sub-status is checked first, so a token refusal's text wins over the channel's account.
bool change_password_by_token(platform::Handle handle, const char* old_password, const char* new_password,
                              std::uint32_t* sub_status) {
    diag::clear_error_text();
    TokenChangeInput input;
    const std::span<std::uint8_t> all(input.bytes);
    // The first half gets the old password and the second half the new one. Each is cut to
    // token_password_length characters.
    text::fill_field(all.first(token_password_length), old_password, token_password_length);
    text::fill_field(all.last(token_password_length), new_password, token_password_length);

    std::uint32_t status = 0;
    std::uint32_t output_length = 0;
    const bool ok = low_level_command(handle, sub_change_password, &status,
                                      static_cast<std::uint32_t>(input.bytes.size()), input.bytes.data(),
                                      &output_length, nullptr);
    put(sub_status, status);
    if (status != 0) {
        diag::set_error_text("%s", token_change_status_text(status));
        return false;
    }
    if (!ok) {
        // The command failed before the token answered (no process id, a failed send, a driver
        // status): a failure all the same, with the channel's own account kept in the log.
        diag::log_line("%s", diag::error_text());
        diag::set_error_text("%s", change_failed);
        return false;
    }
    return true;
}

// Returns 0 and one strategy byte, or an error. A null out fails with error_invalid_parameter
// before the device is opened.
std::uint32_t get_password_change_strategy(std::uint8_t* out) {
    diag::clear_error_text();
    if (!out) {
        diag::set_error_text_with_code(platform::error_invalid_parameter, "%s", strategy_failed);
        return platform::error_invalid_parameter;
    }
    DeviceHandle device;
    if (!device.open()) {
        diag::add_system_error_text(device.open_error(), "Security device driver is not installed properly.");
        return device.open_error();
    }
    qrvsec_req block;
    block.prepare(QRVSEC_GET_PASSWORD_CHANGE_STRATEGY, preset_direct);
    const SendResult sent = send_direct(device.get(), block, false);
    if (!sent.sent) {
        diag::set_error_text_with_code(sent.windows_error, "%s", strategy_failed);
        diag::debug_line("%s", diag::error_text());
        return sent.windows_error;
    }
    if (sent.status != 0) {
        char message[status_text_size];
        diag::format_to(message, sizeof message, "Get password change strategy failed. (status = 0x%04x).",
                        sent.status);
        set_text_with_driver_message(sent.status, message);
        diag::debug_line("Get password change strategy qrvsec_status: 0x%X", sent.status);
        return sent.status;
    }
    *out = block.field(at::strategy, 1)[0];
    return 0;
}

// out is zeroed first, so on failure it is all zeros rather than partly filled.
bool get_password_change_info(platform::Handle handle, std::span<std::uint8_t, password_change_info_size> out) {
    std::fill(out.begin(), out.end(), std::uint8_t{0});
    std::array<std::uint8_t, password_change_info_size> answer{};
    // The sub-status starts at preset_low_level, and length carries the answer buffer's capacity
    // in and the driver's length out.
    std::uint32_t sub_status = preset_low_level;
    std::uint32_t length = static_cast<std::uint32_t>(answer.size());
    if (!low_level_command(handle, sub_password_change_info, &sub_status, 0, nullptr, &length, answer.data())) {
        diag::add_error_text_front("Get password change information failed. return status = %d (0x%x)", sub_status,
                                   sub_status);
        return false;
    }
    // The driver may claim more than the record holds; only the record is taken.
    std::copy_n(answer.begin(), std::min<std::size_t>(length, answer.size()), out.begin());
    return true;
}

// Bit 0x02 set forbids a change. For example, strategy 0x03 gives false and 0x01 gives true.
bool strategy_allows_change(std::uint8_t strategy) { return (strategy & 0x02) == 0; }

// The first four bytes are read little-endian and bit 0 forbids a change. For example, bytes 01 00
// 00 00 give false and 02 00 00 00 give true.
bool change_info_allows_change(std::span<const std::uint8_t, password_change_info_size> info) {
    return (util::ByteReader(info).le32() & 0x01) == 0;
}

}  // namespace dvx::driver
