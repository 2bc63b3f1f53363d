// Platform name, case conversion, password check and fingerprint data.
#include "driver/queries/machine_queries.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "diag/error_text.h"
#include "diag/format.h"
#include "diag/log.h"
#include "driver/queries/boot_config.h"
#include "driver/queries/generation.h"
#include "driver/transport/channel.h"
#include "driver/transport/driver_state.h"
#include "driver/transport/status_text.h"
#include "driver/transport/layouts/machine.h"
#include "driver/queries/tag_queries.h"
#include "platform/device.h"

namespace dvx::driver {

namespace {

namespace at = machine_layout;

// Shared by the three queries below whose device open can fail; each of them also returns the open
// error itself.
constexpr const char* driver_not_installed = "Security device driver is not installed properly.";

// Names one of the four case predicates: the direction the driver must report, which converted
// flag to check, and the password-rules bit of the boot configuration used instead.
struct CaseRule {
    std::uint32_t direction;  // 0 lower, 1 upper
    bool password;            // the password's setting, else the user id's
    std::uint8_t fallback_mask;
};

// On a newer driver a successful case-conversion query decides alone. For example,
// password_to_upper holds when direction is 1 and the password flag is 1, and is false for
// direction 0 without looking at the boot byte. Only an older driver, or a failed query (which is
// logged), falls back to the rule's bit in the boot configuration's password-rules byte.
bool case_rule_holds(const CaseRule& rule) {
    if (driver_generation() == DriverGeneration::newer) {
        std::uint32_t direction = 0, user_converted = 0, password_converted = 0;
        if (get_case_conversion(&direction, &user_converted, &password_converted) == 0)
            return direction == rule.direction && (rule.password ? password_converted : user_converted) == 1;
        diag::log_line("Get case sensitive status failed. %s", diag::error_text());
    }
    return (boot_configuration_byte(boot_byte_password_rules) & rule.fallback_mask) != 0;
}

// "<text>" formatted with the status, with the driver's own message for it in front.
void set_status_text(const char* format, std::uint32_t status) {
    char text[status_text_size];
    diag::format_to(text, sizeof text, format, status);
    set_text_with_driver_message(status, text);
}

}  // namespace

const char* get_platform_name() {
    diag::clear_error_text();
    DriverState& st = driver_state();
    char* name = st.platform_name;
    // The edition is fixed while the driver runs: a name once read is not asked again.
    if (st.platform_name_known) return name;
    DeviceHandle device;
    if (!device.open()) {
        diag::set_error_text_with_code(
            device.open_error(),
            "Unable to access Dorvanix driver. Please make sure that Dorvanix driver has been installed.");
        // Returns a literal empty string, not the shared buffer; the known flag stays unset, so
        // the next call tries again.
        return "";
    }
    // Zeroing first makes a send or status failure below return an empty name from this same
    // buffer, which current_edition maps to other.
    std::fill_n(name, platform_name_length + 1, '\0');
    qrvsec_req block;
    block.prepare(QRVSEC_GET_PLATFORM_NAME, preset_direct);
    const SendResult sent = send_direct(device.get(), block, false);
    if (!sent.sent) {
        diag::set_error_text_with_code(sent.windows_error,
                                       "Unable to get information about Dorvanix platform. Please make sure that "
                                       "Dorvanix has been installed properly.");
    } else if (sent.status != 0) {
        diag::set_error_text("Get Dorvanix platform type failed (status = 0x%04x).", sent.status);
    } else {
        const auto field = block.field(at::platform_name, platform_name_length);
        std::copy(field.begin(), field.end(), name);
        // Only a non-empty name is kept; an empty answer is asked for again on the next call.
        st.platform_name_known = name[0] != '\0';
    }
    return name;
}

std::uint32_t get_case_conversion(std::uint32_t* direction, std::uint32_t* user_id_converted,
                                  std::uint32_t* password_converted) {
    // Non-null outputs are zeroed before anything can fail, so on every error path they read 0.
    std::uint32_t* const outputs[3] = {direction, user_id_converted, password_converted};
    for (auto* out : outputs)
        if (out) *out = 0;
    diag::clear_error_text();
    DeviceHandle device;
    if (!device.open()) {
        diag::add_system_error_text(device.open_error(), driver_not_installed);
        return device.open_error();
    }
    qrvsec_req block;
    block.prepare(QRVSEC_GET_CASE_CONVERSION, preset_direct);
    const SendResult sent = send_direct(device.get(), block, false);
    if (!sent.sent) {
        diag::set_error_text_with_code(sent.windows_error, "Get machine case conversion failed.");
        return sent.windows_error;
    }
    if (sent.status != 0) {
        set_status_text("Get machine case conversion failed. (status = 0x%04x).", sent.status);
        return sent.status;
    }
    // The three words are read only after status 0, each at its own offset of the machine layout.
    constexpr std::size_t offsets[3] = {at::case_direction, at::case_user_id, at::case_password};
    for (int i = 0; i < 3; ++i)
        if (outputs[i]) *outputs[i] = block.u32(offsets[i]);
    return 0;
}

bool password_to_lower() { return case_rule_holds({0, true, rule_password_lower}); }
bool password_to_upper() { return case_rule_holds({1, true, rule_password_upper}); }
bool user_id_to_lower() { return case_rule_holds({0, false, rule_user_id_lower}); }
bool user_id_to_upper() { return case_rule_holds({1, false, rule_user_id_upper}); }

// The user id comes from newer_driver_user_id, so on an older driver the call fails with
// status_invalid_function before the device is opened.
std::uint32_t verify_password(const char* password) {
    diag::clear_error_text();
    if (!password) password = "";
    char user_id[user_id_size + 1];
    const std::uint32_t user_result = newer_driver_user_id(user_id);
    if (user_result != 0) {
        diag::add_error_text_front("Get user id failed.");
        return user_result;
    }
    DeviceHandle device;
    if (!device.open()) {
        diag::add_system_error_text(device.open_error(), driver_not_installed);
        return device.open_error();
    }
    // Both lengths count the terminator: a user id "abc" is sent as 4 bytes and an empty password
    // as 1.
    const std::size_t user_length = std::strlen(user_id) + 1;
    const std::size_t password_length = std::strlen(password) + 1;
    // The block carries only the address and length of each string, so both strings and these
    // address objects must stay alive until the send returns.
    const platform::BufferAddress user_address(user_id, user_length);
    const platform::BufferAddress password_address(password, password_length);
    qrvsec_req block;
    block.prepare(QRVSEC_VERIFY_PASSWORD, preset_direct);
    block.set_u32(at::verify_user, user_address.address());
    block.set_u32(at::verify_user_length, static_cast<std::uint32_t>(user_length));
    block.set_u32(at::verify_password, password_address.address());
    block.set_u32(at::verify_password_length, static_cast<std::uint32_t>(password_length));
    const SendResult sent = send_direct(device.get(), block, false);
    if (!sent.sent) {
        diag::set_error_text_with_code(sent.windows_error, "Verify password failed.");
        return sent.windows_error;
    }
    if (sent.status != 0) {
        set_status_text("Verify password failed. (status = 0x%04x).", sent.status);
        return sent.status;
    }
    return 0;
}

// Two-step use: with a null buffer, capacity 0 is sent and the driver answers with the size needed
// (the header names status 0xC0000023 for that answer). The caller then allocates that size and
// calls again with it.
std::uint32_t load_fingerprint_data(void* buffer, std::uint32_t* size) {
    diag::clear_error_text();
    // Without size there is neither a capacity to send nor a place for the answer, so the call
    // fails before the device is opened.
    if (!size) {
        diag::set_error_text_with_code(platform::error_invalid_parameter, "Load fingerprint data failed.");
        return platform::error_invalid_parameter;
    }
    DeviceHandle device;
    if (!device.open()) {
        diag::add_system_error_text(device.open_error(), driver_not_installed);
        return device.open_error();
    }
    // Without a buffer the request is a size query with no capacity.
    const std::uint32_t capacity = buffer ? *size : 0;
    const platform::BufferAddress address(std::span<std::uint8_t>(static_cast<std::uint8_t*>(buffer), capacity));
    qrvsec_req block;
    block.prepare(QRVSEC_LOAD_FINGERPRINT_DATA, preset_direct);
    block.set_u32(at::fingerprint_buffer, address.address());
    block.set_u32(at::fingerprint_size, capacity);
    const SendResult sent = send_direct(device.get(), block, false);
    // The size word is read back and stored before the send result is checked, so *size is written
    // on every path past the open.
    const std::uint32_t returned = block.u32(at::fingerprint_size);
    *size = returned;
    if (!sent.sent) {
        diag::set_error_text_with_code(sent.windows_error, "Load fingerprint data failed.");
        diag::log_line("%s", diag::error_text());
        return sent.windows_error;
    }
    std::uint32_t status = sent.status;
    // Success with more data than the buffer holds cannot be true: refuse the answer rather
    // than hand the caller a size beyond its buffer.
    if (status == 0 && buffer && returned > capacity) {
        // For example, a 512-byte buffer with a reported size of 600 and status 0 becomes
        // status_invalid_data with *size set to 0.
        status = status_invalid_data;
        *size = 0;
    }
    if (status != 0) {
        set_status_text("Load fingerprint data failed. (status = 0x%04x).", status);
        // The too-small answer is the expected first step of a size query, so only other statuses
        // go to the debug log.
        if (status != status_buffer_too_small) diag::debug_line("Load fingerprint data qrvsec_status: 0x%X", status);
        return status;
    }
    diag::debug_line("Fingerprint data is successfully loaded by driver.");
    return 0;
}

}  // namespace dvx::driver
