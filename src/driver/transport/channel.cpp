// Opening the security device, registered handles and the shared handle.
#include "driver/transport/channel.h"

#include <string>

#include "diag/error_text.h"
#include "diag/format.h"
#include "driver/transport/driver_state.h"
#include "driver/transport/layouts/process_id.h"
#include "driver/transport/status_text.h"
#include "platform/device.h"
#include "platform/process.h"

namespace dvx::driver {

namespace {
constexpr std::size_t max_path = 260;
// Keeps the device path within max_path: 4 characters of prefix, 10 of the longer folder, 7 of the
// device name and a terminator add 22, and 235 + 22 = 257.
constexpr std::size_t max_system_directory = 235;
}  // namespace

// Shared by both process-id commands: the assign request sends 0, the release request sends the id
// the assign answered.
void prepare_process_id_request(qrvsec_req& block, std::uint32_t command, std::uint32_t preset,
                                std::uint32_t process_id) {
    block.prepare(command, preset);
    block.set_u32(process_id_layout::process_id, process_id);
}

std::uint32_t answered_process_id(const qrvsec_req& block) { return block.u32(process_id_layout::process_id); }

platform::Handle open_driver_device() { return platform::device_open(security_device_name); }

SendResult send_direct(platform::Handle handle, qrvsec_req& block, bool record) {
    SendResult result;
    result.sent = platform::device_control(handle, security_control_code, block.raw());
    if (result.sent) {
        result.status = block.qrvsec_status();
    } else {
        result.windows_error = platform::last_error();
    }
    // With record, last_windows_error is always overwritten (0 after a successful send), but
    // last_driver_status changes only when the send went through, so a failed send keeps the
    // earlier driver status.
    if (record) {
        auto& state = driver_state();
        state.last_windows_error = result.windows_error;
        if (result.sent) state.last_driver_status = result.status;
    }
    return result;
}

// On success the device handle is returned open with the driver's process id and the last error 0;
// on failure both outputs stay invalid and 0 and nothing is left open.
bool open_registered_handle(platform::Handle* handle, std::uint32_t* process_id) {
    *handle = platform::invalid_handle;
    *process_id = 0;
    const platform::Handle device = open_driver_device();
    if (device == platform::invalid_handle) {
        const std::uint32_t error = platform::last_error();
        diag::set_error_text_with_code(
            error, "Dorvanix driver not found. Make sure that Dorvanix driver is installed properly.");
        // Set again after the error text is recorded, so the caller reads the open failure as the
        // thread's last error.
        platform::set_last_error(error);
        return false;
    }
    qrvsec_req block;
    prepare_process_id_request(block, QRVSEC_ASSIGN_PROCESS_ID, preset_direct, 0);
    const SendResult sent = send_direct(device, block, false);
    // ok needs both a successful send and a zero status; anything else closes the device below.
    if (sent.ok()) {
        *handle = device;
        *process_id = answered_process_id(block);
        platform::set_last_error(0);
        return true;
    }
    // After a failed send the status field still holds its preset, and its text is reported.
    set_failure_text(sent.windows_error, "Assign process id failed.",
                     driver_status_text(sent.sent ? sent.status : preset_direct));
    platform::device_close(device);
    platform::set_last_error(0);
    return false;
}

bool close_registered_handle(platform::Handle handle, std::uint32_t process_id) {
    qrvsec_req block;
    prepare_process_id_request(block, QRVSEC_RELEASE_PROCESS_ID, preset_direct, process_id);
    // The device is closed even when the release fails; the result is true only if both steps
    // worked.
    const bool released = send_direct(handle, block, false).ok();
    const bool closed = platform::device_close(handle);
    return released && closed;
}

// Opens lazily; after a failed open every later call tries again.
bool ensure_shared_driver_handle() {
    auto& state = driver_state();
    if (state.shared_handle == platform::invalid_handle) state.shared_handle = open_driver_device();
    return state.shared_handle != platform::invalid_handle;
}

// May return invalid_handle when the device cannot be opened.
platform::Handle shared_driver_handle() {
    ensure_shared_driver_handle();
    return driver_state().shared_handle;
}

void close_shared_driver_handle() {
    auto& state = driver_state();
    if (state.shared_handle != platform::invalid_handle) platform::device_close(state.shared_handle);
    state.shared_handle = platform::invalid_handle;
}

bool open_security_device(platform::Handle* handle) {
    *handle = open_driver_device();
    if (*handle != platform::invalid_handle) return true;
    std::string directory;
    try {
        // Allocation failure while building the directory string is reported as not enough memory.
        directory = platform::system_directory();
    } catch (...) {
        platform::set_last_error(platform::error_not_enough_memory);
        return false;
    }
    if (directory.empty() || directory.size() > max_system_directory) {
        platform::set_last_error(platform::error_insufficient_buffer);
        return false;
    }
    for (const char* folder : {"\\", "\\IOSUBSYS\\"}) {
        char name[max_path];
        diag::format_to(name, sizeof name, "\\\\.\\%s%s%s", directory.c_str(), folder, "DuvidOR");
        *handle = platform::device_open(name);
        if (*handle != platform::invalid_handle) return true;
    }
    // Both fallbacks failed: handle holds invalid_handle and the last error is the one the final
    // open left.
    return false;
}

bool DeviceHandle::open() {
    close();
    handle_ = open_driver_device();
    // Recorded only on failure; a successful open resets it to 0.
    open_error_ = valid() ? 0 : platform::last_error();
    return valid();
}

bool DeviceHandle::open_any() {
    close();
    if (!open_security_device(&handle_)) handle_ = platform::invalid_handle;
    open_error_ = valid() ? 0 : platform::last_error();
    return valid();
}

// Closing twice does nothing the second time, since the handle is reset.
void DeviceHandle::close() {
    if (valid()) platform::device_close(handle_);
    handle_ = platform::invalid_handle;
}

// Returns false when nothing is open; the fields are reset even when the release or close fails,
// so the destructor never repeats it.
bool RegisteredHandle::close() {
    if (!valid()) return false;
    const bool ok = close_registered_handle(handle_, process_id_);
    handle_ = platform::invalid_handle;
    process_id_ = 0;
    return ok;
}

}  // namespace dvx::driver
