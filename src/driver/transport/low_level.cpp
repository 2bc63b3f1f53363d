// The low-level layer over the security driver.
#include "driver/transport/low_level.h"

#include <span>

#include "diag/error_text.h"
#include "driver/transport/channel.h"
#include "driver/transport/driver_state.h"
#include "driver/transport/layouts/low_level_command.h"
#include "platform/device.h"
#include "platform/process.h"

namespace dvx::driver {

namespace {

namespace at = low_level_layout;

// True for every sub function except the two re-authenticate ones (19 and 20); for those,
// command_failed judges the driver status alone and ignores the sub status.
bool judges_sub_status(std::uint32_t sub_function) {
    return sub_function != sub_re_authenticate && sub_function != sub_re_authenticate_other;
}

// Records the command's statuses and decides whether it failed, with the texts that say why.
bool command_failed(std::uint32_t sub_function, std::uint32_t status, std::uint32_t sub_status) {
    if (judges_sub_status(sub_function)) {
        if (status == 0 && sub_status == 0) return false;
        diag::add_error_text_front("Sub function(0x%x) status: %d (0x%x)", sub_function, sub_status, sub_status);
        diag::add_error_text_front("Low level command failed. qrvsec_status: %d (0x%x).", status, status);
        return true;
    }
    // Re-authenticate path. Sub function 19 with status 0 and sub status 5 succeeds here, while
    // sub function 16 with the same values fails at the check above.
    if (status == 0) return false;
    diag::add_error_text_front("Sub function(0x%X) status: 0x%X", sub_function, sub_status);
    diag::add_error_text_front("Low level command failed. qrvsec_status: 0x%x.", status);
    return true;
}

}  // namespace

// Every request starts by wiping the shared low-level triple, so afterwards it holds only that
// request's results. A caller that needs an earlier triple must save it first, as
// low_level_command does.
bool send_request(platform::Handle handle, qrvsec_req& block) {
    auto& triple = driver_state().low_level;
    triple = LowLevelStatus{};
    if (platform::device_control(handle, security_control_code, block.raw())) return true;
    const std::uint32_t error = platform::last_error();
    triple.windows_error = error;
    diag::set_error_text_with_code(error, "DeviceIOControl command failed. cmd = 0x%X, status = 0x%X",
                                   block.qrvsec_cmd(), block.qrvsec_status());
    // The error is restored after the text is composed, so the caller still reads the device error
    // as the thread's last error even if building the text changed it.
    platform::set_last_error(error);
    return false;
}

bool request_security_pid(platform::Handle handle, std::uint32_t* pid) {
    *pid = 0;
    qrvsec_req block;
    prepare_process_id_request(block, QRVSEC_ASSIGN_PROCESS_ID, preset_low_level, 0);
    if (!send_request(handle, block)) {
        diag::add_error_text_front("Request for security process id failed.");
        return false;
    }
    const std::uint32_t status = block.qrvsec_status();
    // send_request cleared the triple, so the driver status is recorded here, after the send,
    // where the caller finds it.
    driver_state().low_level.driver_status = status;
    if (status != 0) {
        diag::set_error_text("Request for security process id failed. Status: 0x%x.", status);
        return false;
    }
    *pid = answered_process_id(block);
    return true;
}

bool release_security_pid(platform::Handle handle, std::uint32_t pid) {
    qrvsec_req block;
    prepare_process_id_request(block, QRVSEC_RELEASE_PROCESS_ID, preset_low_level, pid);
    if (!send_request(handle, block)) {
        diag::add_error_text_front("Release security PID failed.");
        return false;
    }
    const std::uint32_t status = block.qrvsec_status();
    driver_state().low_level.driver_status = status;
    if (status != 0) {
        diag::set_error_text("Release security PID failed. Status: 0x%x.", status);
        return false;
    }
    return true;
}

bool low_level_command(platform::Handle handle, std::uint32_t sub_function, std::uint32_t* sub_status,
                       std::uint32_t input_length, const void* input, std::uint32_t* output_length, void* output) {
    auto& triple = driver_state().low_level;
    triple = LowLevelStatus{};
    diag::clear_error_text();
    if (sub_status) *sub_status = 0;
    // The capacity counts only when both the buffer and its length are given. For example, output
    // set but output_length null gives capacity 0 and no output window.
    const std::uint32_t capacity = (output && output_length) ? *output_length : 0;
    if (!input) input_length = 0;

    std::uint32_t pid = 0;
    // A failed pid request returns before any pid exists, so nothing is released.
    if (!request_security_pid(handle, &pid)) return false;

    qrvsec_req block;
    bool failed = true;
    {
        // The two address objects live only inside this block; the request block carries the
        // addresses they give, and the scope keeps them alive for the send and ends them before
        // the pid is released.
        const platform::BufferAddress input_address(input, input_length);
        const platform::BufferAddress output_address(
            std::span<std::uint8_t>(static_cast<std::uint8_t*>(output), output ? capacity : 0));
        block.prepare(QRVSEC_LOW_LEVEL_COMMAND, preset_low_level);
        block.set_u32(at::process_id, pid);
        block.set_u32(at::sub_function, sub_function);
        // The sub status field starts at the preset, so a value the driver never touched reads
        // back as 99.
        block.set_u32(at::sub_status, preset_low_level);
        block.set_u32(at::input_length, input_length);
        block.set_u32(at::output_length, capacity);
        block.set_u32(at::input_address, input_address.address());
        block.set_u32(at::output_address, output_address.address());

        if (send_request(handle, block)) {
            const std::uint32_t produced = block.u32(at::output_length);
            // An output buffer that is too small only adds a text; whether the call fails is still
            // decided by the statuses below.
            if (produced > capacity) {
                diag::add_error_text_front(
                    "Not enough buffer to store the output for low level command. Required space: %lu, available "
                    "space: %lu.",
                    produced, capacity);
            }
            triple.driver_status = block.qrvsec_status();
            triple.sub_status = block.u32(at::sub_status);
            failed = command_failed(sub_function, triple.driver_status, triple.sub_status);
        }
    }
    // Written back even when the send failed; these fields then hold what was set above unless the
    // driver changed them.
    if (sub_status) *sub_status = block.u32(at::sub_status);
    if (output_length) *output_length = block.u32(at::output_length);

    // release_security_pid resets the triple and stores its own status, so the command's triple is
    // saved around it. The release outcome does not change the return value.
    const LowLevelStatus saved = triple;
    release_security_pid(handle, pid);
    triple = saved;
    return !failed;
}

}  // namespace dvx::driver
