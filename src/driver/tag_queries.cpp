// Tagged data queries.
#include "driver/tag_queries.h"

#include <algorithm>
#include <array>

#include "diag/error_text.h"
#include "driver/crypto_services.h"
#include "driver/status_text.h"
#include "platform/device.h"
#include "util/bytes.h"
#include "util/wipe.h"

namespace dvx::driver {

namespace {

// QRVSEC_GET_DATA_BY_TAG fields.
constexpr std::size_t offset_tag = 8;
// The u16 capacity field tells the driver how much of the response buffer it may fill.
constexpr std::size_t offset_capacity = 10;
constexpr std::size_t offset_response = 12;

// The answer: two bytes not read, a u16 value length, the value from offset 4.
constexpr std::size_t value_offset = 4;
// Room for the user id (value_offset 4 plus 16 characters reaches byte 20) and for the key
// information read at fixed offsets.
constexpr std::size_t small_capacity = 105;
constexpr std::size_t keys_capacity = 1024;
constexpr std::size_t policy_capacity = 20;

// Key information layout in the answer.
constexpr std::size_t key_info_user_id = 4;
constexpr std::size_t key_info_verifier = 52;
constexpr std::size_t key_info_application_key = 68;
// Start offsets of the three wrapped keys inside a key-tag answer, each wrapped_key_size bytes
// long.
constexpr std::size_t wrapped_key_offsets[3] = {7, 31, 55};

// Answers carry keys: their buffers are wiped when they go out of scope.
template <std::size_t N>
using WipedBuffer = util::SecretArray<std::uint8_t, N>;

}  // namespace

// The driver writes the answer straight into `response`, whose address goes in the block, so the
// span must stay valid until the send returns.
SendResult query_data_by_tag(platform::Handle handle, std::uint16_t tag, std::span<std::uint8_t> response,
                             bool record) {
    // Zeroed first so bytes the driver leaves untouched read as zero rather than stale data.
    std::fill(response.begin(), response.end(), std::uint8_t{0});
    const platform::BufferAddress address(response);
    qrvsec_req block;
    block.prepare(QRVSEC_GET_DATA_BY_TAG, preset_direct);
    block.set_u16(offset_tag, tag);
    // Clamped to the u16 field: a 70000-byte span is announced as 65535 bytes.
    block.set_u16(offset_capacity, static_cast<std::uint16_t>(std::min<std::size_t>(response.size(), 0xFFFF)));
    block.set_u32(offset_response, address.address());
    // The value length the driver reports is not used: every value is read at a fixed offset
    // inside the buffer, and a driver may report more than the capacity it was given.
    return send_direct(handle, block, record);
}

// Returns 0, 0xFFFFFFFF when no registered handle opens, a Windows error when the send fails, or
// the driver status.
std::uint32_t get_user_id(std::span<char, user_id_size + 1> out) {
    // The output is all zeros on every failure path, since it is cleared before anything can fail.
    std::fill(out.begin(), out.end(), '\0');
    diag::clear_error_text();
    RegisteredHandle handle;
    if (!handle.open()) return 0xFFFFFFFF;
    WipedBuffer<small_capacity> answer;
    const SendResult sent = query_data_by_tag(handle.get(), tag_user_id, answer.bytes, true);
    if (!sent.sent) {
        diag::set_error_text_with_code(sent.windows_error, "Get user id failed.");
        return sent.windows_error;
    }
    // Failure text gets 0 for the Windows error because the send itself worked.
    if (sent.status != 0) {
        set_failure_text(0, "Get user id failed.", driver_status_text(sent.status));
        return sent.status;
    }
    // 16 characters and the byte after them; the terminator is ours whatever the driver wrote.
    std::copy_n(answer.bytes.begin() + value_offset, user_id_size, out.begin());
    out[user_id_size] = '\0';
    return 0;
}

// Any null output is skipped; non-null ones are zeroed first, so they hold zeros on failure.
std::uint32_t dvx_get_logon_verifier(std::uint8_t* user_id, std::uint8_t* logon_verifier,
                                     std::uint8_t* application_key) {
    std::uint8_t* const outputs[3] = {user_id, logon_verifier, application_key};
    constexpr std::size_t offsets[3] = {key_info_user_id, key_info_verifier, key_info_application_key};
    for (auto* out : outputs)
        if (out) std::fill_n(out, key_information_item_size, std::uint8_t{0});
    diag::clear_error_text();
    RegisteredHandle handle;
    if (!handle.open()) return 0xFFFFFFFF;
    WipedBuffer<small_capacity> answer;
    const SendResult sent = query_data_by_tag(handle.get(), tag_key_information, answer.bytes, true);
    if (!sent.sent) {
        diag::set_error_text_with_code(sent.windows_error, "Get Dorvanix key information failed.");
        return sent.windows_error;
    }
    if (sent.status != 0) {
        set_failure_text(0, "Get Dorvanix key information failed.", driver_status_text(sent.status));
        return sent.status;
    }
    // Each non-null output gets key_information_item_size bytes from its fixed offset: user id at
    // 4, verifier at 52, application key at 68.
    for (int i = 0; i < 3; ++i)
        if (outputs[i]) std::copy_n(answer.bytes.begin() + offsets[i], key_information_item_size, outputs[i]);
    return 0;
}

std::uint32_t get_user_keys_by_tag(std::uint16_t tag, std::uint8_t* key1, std::uint8_t* key2, std::uint8_t* key3) {
    std::uint8_t* const outputs[3] = {key1, key2, key3};
    for (auto* out : outputs)
        if (out) std::fill_n(out, wrapped_key_size, std::uint8_t{0});
    diag::clear_error_text();
    RegisteredHandle handle;
    // This handle carries the process id passed to the decryption below.
    if (!handle.open()) return 0xFFFFFFFF;
    WipedBuffer<key_information_item_size> application_key;
    // Fetches only the application key, which unwraps the three keys; this opens its own
    // registered handle while this one stays open.
    const std::uint32_t verifier = dvx_get_logon_verifier(nullptr, nullptr, application_key.bytes.data());
    // Its failure code, including 0xFFFFFFFF, is passed straight back.
    if (verifier != 0) return verifier;

    WipedBuffer<keys_capacity> answer;
    const SendResult sent = query_data_by_tag(handle.get(), tag, answer.bytes, true);
    if (!sent.sent) {
        diag::set_error_text_with_code(sent.windows_error, "Get user keys failed.");
        return sent.windows_error;
    }
    // Any driver status fails the call: a failed query leaves nothing to unwrap, and the
    // zeroed answer must not be handed out as keys. last_driver_status keeps the status.
    if (sent.status != 0) {
        set_failure_text(0, "Get user keys failed.", driver_status_text(sent.status));
        return sent.status;
    }
    static constexpr std::uint8_t zero_iv[8] = {};
    // All three keys are unwrapped even when an output is null; only non-null outputs receive a
    // copy, and each temporary key is wiped at the end of its iteration.
    for (int i = 0; i < 3; ++i) {
        WipedBuffer<wrapped_key_size> key;
        const Bytes wrapped(answer.bytes.data() + wrapped_key_offsets[i], wrapped_key_size);
        extended_des_decrypt(handle.get(), handle.process_id(), wrapped, application_key.bytes, zero_iv, 1,
                             key.bytes);
        if (outputs[i]) std::copy(key.bytes.begin(), key.bytes.end(), outputs[i]);
    }
    return 0;
}

std::uint32_t get_certificate_user_keys(std::uint8_t* key1, std::uint8_t* key2, std::uint8_t* key3) {
    return get_user_keys_by_tag(tag_certificate_keys, key1, key2, key3);
}

// Fills out with the two policy words and returns true; on false the error text says why and out
// is not written.
bool get_policy(std::span<std::uint32_t, 2> out) {
    diag::clear_error_text();
    // A plain device handle with no process id, and the send does not record its outcome in the
    // driver state.
    DeviceHandle device;
    if (!device.open()) {
        diag::set_error_text_with_code(
            device.open_error(),
            "Unable to access Security driver. Please make sure that security driver has been installed.");
        return false;
    }
    std::array<std::uint8_t, policy_capacity> answer{};
    const SendResult sent = query_data_by_tag(device.get(), tag_policy, answer, false);
    if (!sent.sent) {
        diag::set_error_text_with_code(
            sent.windows_error, "Unable to get the policy. Please make sure that Dorvanix has been installed properly.");
        return false;
    }
    if (sent.status != 0) {
        diag::set_error_text("Get policy failed (status = 0x%04x).", sent.status);
        return false;
    }
    // Two little-endian u32 values at bytes 4 and 8 of the answer.
    out[0] = util::load_le32(answer.data() + value_offset);
    out[1] = util::load_le32(answer.data() + value_offset + 4);
    return true;
}

}  // namespace dvx::driver
