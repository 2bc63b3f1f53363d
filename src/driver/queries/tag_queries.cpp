// Tagged data queries.
#include "driver/queries/tag_queries.h"

#include <algorithm>
#include <array>

#include "diag/error_text.h"
#include "driver/crypto/crypto_services.h"
#include "driver/transport/layouts/data_by_tag.h"
#include "driver/transport/status_text.h"
#include "platform/device.h"
#include "util/byte_cursor.h"
#include "util/wipe.h"

namespace dvx::driver {

namespace {

namespace at = data_by_tag_layout;

constexpr std::size_t small_capacity = 105;
constexpr std::size_t keys_capacity = 1024;
constexpr std::size_t policy_capacity = 20;

// Answers carry keys: their buffers are wiped when they go out of scope.
template <std::size_t N>
using WipedBuffer = util::SecretArray<std::uint8_t, N>;

// Asks for one tag over a registered handle; the failure texts begin with `failure`. Any driver
// status fails the query: a failed query leaves nothing to read, and last_driver_status keeps it.
std::uint32_t ask_tag(const RegisteredHandle& handle, std::uint16_t tag, std::span<std::uint8_t> answer,
                      const char* failure) {
    const SendResult sent = query_data_by_tag(handle.get(), tag, answer, true);
    if (!sent.sent) {
        diag::set_error_text_with_code(sent.windows_error, failure);
        return sent.windows_error;
    }
    if (sent.status != 0) {
        set_failure_text(0, failure, driver_status_text(sent.status));
        return sent.status;
    }
    return 0;
}

// Copies n bytes of the answer from `offset` to `out` (when given).
void copy_item(std::span<const std::uint8_t> answer, std::size_t offset, std::size_t n, std::uint8_t* out) {
    if (!out) return;
    const auto item = util::ByteReader(answer).skip(offset).bytes(n);
    std::copy(item.begin(), item.end(), out);
}

}  // namespace

SendResult query_data_by_tag(platform::Handle handle, std::uint16_t tag, std::span<std::uint8_t> response,
                             bool record) {
    std::fill(response.begin(), response.end(), std::uint8_t{0});
    const platform::BufferAddress address(response);
    qrvsec_req block;
    block.prepare(QRVSEC_GET_DATA_BY_TAG, preset_direct);
    block.set_u16(at::tag, tag);
    block.set_u16(at::capacity, static_cast<std::uint16_t>(std::min<std::size_t>(response.size(), 0xFFFF)));
    block.set_u32(at::response, address.address());
    // The value length the driver reports is not used: every value is read at a fixed offset
    // inside the buffer, and a driver may report more than the capacity it was given.
    return send_direct(handle, block, record);
}

std::uint32_t get_user_id(std::span<char, user_id_size + 1> out) {
    std::fill(out.begin(), out.end(), '\0');
    diag::clear_error_text();
    RegisteredHandle handle;
    if (!handle.open()) return 0xFFFFFFFF;
    WipedBuffer<small_capacity> answer;
    if (const std::uint32_t code = ask_tag(handle, tag_user_id, answer.bytes, "Get user id failed."))
        return code;
    // 16 characters and the byte after them; the terminator is ours whatever the driver wrote.
    copy_item(answer.bytes, at::answer_value, user_id_size, reinterpret_cast<std::uint8_t*>(out.data()));
    out[user_id_size] = '\0';
    return 0;
}

std::uint32_t dvx_get_logon_verifier(std::uint8_t* user_id, std::uint8_t* logon_verifier,
                                     std::uint8_t* application_key) {
    std::uint8_t* const outputs[3] = {user_id, logon_verifier, application_key};
    constexpr std::size_t offsets[3] = {at::key_info_user_id, at::key_info_verifier, at::key_info_application_key};
    for (auto* out : outputs)
        if (out) std::fill_n(out, key_information_item_size, std::uint8_t{0});
    diag::clear_error_text();
    RegisteredHandle handle;
    if (!handle.open()) return 0xFFFFFFFF;
    WipedBuffer<small_capacity> answer;
    if (const std::uint32_t code = ask_tag(handle, tag_key_information, answer.bytes,
                                           "Get Dorvanix key information failed."))
        return code;
    for (int i = 0; i < 3; ++i) copy_item(answer.bytes, offsets[i], key_information_item_size, outputs[i]);
    return 0;
}

std::uint32_t get_user_keys_by_tag(std::uint16_t tag, std::uint8_t* key1, std::uint8_t* key2, std::uint8_t* key3) {
    std::uint8_t* const outputs[3] = {key1, key2, key3};
    for (auto* out : outputs)
        if (out) std::fill_n(out, wrapped_key_size, std::uint8_t{0});
    diag::clear_error_text();
    RegisteredHandle handle;
    if (!handle.open()) return 0xFFFFFFFF;
    WipedBuffer<key_information_item_size> application_key;
    const std::uint32_t verifier = dvx_get_logon_verifier(nullptr, nullptr, application_key.bytes.data());
    if (verifier != 0) return verifier;

    WipedBuffer<keys_capacity> answer;
    // A failed query fails the call: the zeroed answer must not be handed out as keys.
    if (const std::uint32_t code = ask_tag(handle, tag, answer.bytes, "Get user keys failed."))
        return code;
    static constexpr std::uint8_t zero_iv[8] = {};
    for (int i = 0; i < 3; ++i) {
        WipedBuffer<wrapped_key_size> key;
        const Bytes wrapped = util::ByteReader(answer.bytes).skip(at::wrapped_keys[i]).bytes(wrapped_key_size);
        extended_des_decrypt(handle.get(), handle.process_id(), wrapped, application_key.bytes, zero_iv, 1,
                             key.bytes);
        if (outputs[i]) std::copy(key.bytes.begin(), key.bytes.end(), outputs[i]);
    }
    return 0;
}

std::uint32_t get_certificate_user_keys(std::uint8_t* key1, std::uint8_t* key2, std::uint8_t* key3) {
    return get_user_keys_by_tag(tag_certificate_keys, key1, key2, key3);
}

bool get_policy(std::span<std::uint32_t, 2> out) {
    diag::clear_error_text();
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
    util::ByteReader r(answer);
    r.skip(at::answer_value);
    out[0] = r.le32();
    out[1] = r.le32();
    return true;
}

}  // namespace dvx::driver
