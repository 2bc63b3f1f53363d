// Low-level queries.
#include "driver/queries/token_queries.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include "diag/error_text.h"
#include "driver/transport/driver_state.h"
#include "driver/transport/low_level.h"
#include "platform/process.h"
#include "util/byte_cursor.h"
#include "util/wipe.h"

namespace dvx::driver {

namespace {

// The output length of get_user_id_by_token: the caller's buffer must hold 16 bytes, and no
// terminator is added.
constexpr std::size_t token_user_id_size = 16;
// The serial number answer is two such halves, 16 bytes in all, handed to first and second in that
// order.
constexpr std::size_t serial_half = 8;
// The single sign-on input: operation, parameter and length (u32 each), then the data.
constexpr std::size_t sso_header = 12;
// The re-authentication input: four bytes, the user id (16), the password from offset 20.
constexpr std::size_t re_auth_input = 36;
constexpr std::size_t re_auth_user_id = 4;
// With the four leading bytes and 16 for the user id, a 16-byte password ends exactly at offset
// 36, the input size.
constexpr std::size_t re_auth_password_max = 16;

// One sub function with its failure sentence (formatted with the sub status twice).
bool run_query(platform::Handle handle, std::uint32_t sub_function, const char* failure, std::span<const std::uint8_t> input,
               std::span<std::uint8_t> output) {
    // The sub status starts at preset_low_level and is what the failure text formats, in decimal
    // and in hex.
    std::uint32_t sub_status = preset_low_level;
    // Carries the output capacity into the command; the length it holds afterwards is not passed
    // back to callers.
    std::uint32_t length = static_cast<std::uint32_t>(output.size());
    // An empty output span, as for single sign-on access with length 0, is passed as a null
    // pointer.
    const bool ok = low_level_command(handle, sub_function, &sub_status, static_cast<std::uint32_t>(input.size()),
                                      input.data(), &length, output.empty() ? nullptr : output.data());
    if (!ok) diag::add_error_text_front(failure, sub_status, sub_status);
    return ok;
}

}  // namespace

bool get_smart_card_status(platform::Handle handle, std::uint32_t* out) {
    std::array<std::uint8_t, 4> answer{};
    if (!run_query(handle, sub_smart_card_status, "Get smart card status failed. return status = %d (0x%x)", {},
                   answer))
        return false;
    // The status is the first little-endian word of the 4-byte answer.
    if (out) *out = util::ByteReader(answer).le32();
    return true;
}

bool get_user_id_by_token(platform::Handle handle, char* out) {
    if (!out) return false;
    std::fill_n(out, 4, '\0');
    // The driver writes up to 16 bytes straight into the caller's buffer.
    const std::span<std::uint8_t> output(reinterpret_cast<std::uint8_t*>(out), token_user_id_size);
    if (run_query(handle, sub_user_id, "Get User-ID failed. return status = %d (0x%x)", {}, output)) return true;
    std::fill_n(out, 4, '\0');
    return false;
}

bool get_serial_number(platform::Handle handle, std::uint8_t* first, std::uint8_t* second) {
    std::array<std::uint8_t, 2 * serial_half> answer{};
    if (!run_query(handle, sub_serial_number, "Get serial number failed. return status = %d (0x%x)", {}, answer))
        return false;
    if (first) std::copy_n(answer.begin(), serial_half, first);
    if (second) std::copy_n(answer.begin() + serial_half, serial_half, second);
    return true;
}

bool access_sso_data(platform::Handle handle, std::uint32_t operation, std::uint32_t parameter, void* buffer,
                     std::uint32_t length) {
    // The shared low-level status triple is reset first, so after an early refusal it holds only
    // the Windows error set below.
    auto& triple = driver_state().low_level;
    triple = LowLevelStatus{};
    // Data longer than sso_data_max cannot fit the fixed input after its 12-byte header; the call
    // fails with not-enough-memory, set both in the triple and as the thread's last error.
    if (length > sso_data_max) {
        diag::set_error_text(
            "Not enough internal buffer to store Single Sign On data. Maximum internal buffer: %lu Bytes. Requested "
            "size: %lu",
            sso_data_max, length);
        triple.windows_error = platform::error_not_enough_memory;
        platform::set_last_error(platform::error_not_enough_memory);
        return false;
    }
    // A null buffer is accepted only with length 0.
    if (!buffer && length != 0) {
        diag::set_error_text("Access single sign on data failed. No data buffer.");
        triple.windows_error = platform::error_invalid_parameter;
        platform::set_last_error(platform::error_invalid_parameter);
        return false;
    }
    // The input is always the full header plus sso_data_max and is sent whole whatever length is;
    // as a secret array it is wiped when it goes out of scope.
    util::SecretArray<std::uint8_t, sso_header + sso_data_max> input;
    const std::span<std::uint8_t> output(static_cast<std::uint8_t*>(buffer), length);
    util::ByteWriter w(input.bytes);
    // For example, operation 2, parameter 0 and length 5 put the three words at offsets 0, 4 and 8
    // and the 5 data bytes at 12; the caller's buffer then receives the answer.
    w.le32(operation).le32(parameter).le32(length).bytes(output);
    return run_query(handle, sub_sso_data, "Access single sign on data failed. return status = %d (0x%x)", input.bytes,
                     output);
}

bool get_authentication_mode(platform::Handle handle, std::uint32_t* out) {
    std::array<std::uint8_t, 8> answer{};
    if (!run_query(handle, sub_authentication_mode, "Get authentication mode failed. return status = %d (0x%x)", {},
                   answer))
        return false;
    // The mode is the second little-endian word of the 8-byte answer; the first is skipped.
    if (out) *out = util::ByteReader(answer).skip(4).le32();
    return true;
}

bool re_authenticate(platform::Handle handle, const char* password, std::uint32_t* status) {
    if (!status) {
        diag::add_error_text_front("Re-authentication failed. Status pointer may not be NULL.");
        return false;
    }
    if (!password) password = "";
    const std::size_t password_length = std::strlen(password);
    // Up to 16 characters fit between offsets 20 and 36; a longer password fails with status
    // 0xFFFFFFFF without reaching the driver.
    if (password_length > re_auth_password_max) {
        *status = 0xFFFFFFFF;
        diag::add_error_text_front("Password is too long");
        return false;
    }
    util::SecretArray<std::uint8_t, re_auth_input> input;
    util::ByteWriter w(input.bytes);
    // The user id goes straight into bytes 4 to 19, and the password follows at 20 without its
    // terminator.
    const std::span<std::uint8_t> user_id = w.skip(re_auth_user_id).reserve(token_user_id_size);
    get_user_id_by_token(handle, reinterpret_cast<char*>(user_id.data()));
    w.bytes({reinterpret_cast<const std::uint8_t*>(password), password_length});
    std::uint32_t sub_status = preset_low_level;
    const bool ok = low_level_command(handle, sub_re_authenticate, &sub_status, re_auth_input, input.bytes.data(),
                                      nullptr, nullptr);
    *status = sub_status;
    if (!ok) diag::add_error_text_front("Re-authentication failed. return status = %d (0x%x)", sub_status, sub_status);
    return ok;
}

bool report_active_policy(platform::Handle handle, std::uint32_t policy_number, std::uint32_t* value) {
    std::array<std::uint8_t, 4> input{};
    // The policy number is the only input, a single little-endian word, and the answer is one word
    // for that policy.
    util::ByteWriter(input).le32(policy_number);
    std::array<std::uint8_t, 4> answer{};
    if (!run_query(handle, sub_active_policies, "Report active policies failed. return status = %d (0x%x)", input,
                   answer))
        return false;
    if (value) *value = util::ByteReader(answer).le32();
    return true;
}

}  // namespace dvx::driver
