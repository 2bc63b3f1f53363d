// The channel to the security driver: opening the device, registered handles (a handle with a
// process id the driver assigned to it), the process-wide shared handle, and sending one
// direct request.
#pragma once
#include <cstdint>

#include "driver/transport/request_block.h"
#include "platform/types.h"

namespace dvx::driver {

// CreateFile of "\\.\DuvidOR"; invalid_handle with the thread's last error on failure.
platform::Handle open_driver_device();

bool open_registered_handle(platform::Handle* handle, std::uint32_t* process_id);
bool close_registered_handle(platform::Handle handle, std::uint32_t process_id);

// The process-wide handle the logon and token layers send over (no process id assigned).
bool ensure_shared_driver_handle();
platform::Handle shared_driver_handle();
void close_shared_driver_handle();

// Tries "\\.\DuvidOR", then the device under the system directory and under its IOSUBSYS folder.
bool open_security_device(platform::Handle* handle);

// The process-id commands (QRVSEC_ASSIGN_PROCESS_ID, QRVSEC_RELEASE_PROCESS_ID), as both the
// direct and the low-level paths send them: the block for the command, and the id it answered.
void prepare_process_id_request(qrvsec_req& block, std::uint32_t command, std::uint32_t preset,
                                std::uint32_t process_id);
std::uint32_t answered_process_id(const qrvsec_req& block);

// The outcome of one direct request.
struct SendResult {
    bool sent = false;                // DeviceIoControl succeeded
    std::uint32_t windows_error = 0;  // when it did not
    std::uint32_t status = 0;         // qrvsec_status when it did
    bool ok() const { return sent && status == 0; }
    // The Windows error of a failed send, else the driver status.
    std::uint32_t code() const { return sent ? status : windows_error; }
};

// One DeviceIoControl with the block. With `record`, the outcome goes to last_windows_error
// and last_driver_status.
SendResult send_direct(platform::Handle handle, qrvsec_req& block, bool record);

// A plain device handle closed when it goes out of scope.
class DeviceHandle {
public:
    DeviceHandle() = default;
    ~DeviceHandle() { close(); }
    DeviceHandle(const DeviceHandle&) = delete;
    DeviceHandle& operator=(const DeviceHandle&) = delete;

    // Opens "\\.\DuvidOR"; false with the Windows error in open_error().
    bool open();
    // Opens through open_security_device.
    bool open_any();
    void close();
    bool valid() const { return handle_ != platform::invalid_handle; }
    platform::Handle get() const { return handle_; }
    std::uint32_t open_error() const { return open_error_; }

private:
    platform::Handle handle_ = platform::invalid_handle;
    std::uint32_t open_error_ = 0;
};

// A registered handle released and closed when it goes out of scope.
class RegisteredHandle {
public:
    RegisteredHandle() = default;
    ~RegisteredHandle() { close(); }
    RegisteredHandle(const RegisteredHandle&) = delete;
    RegisteredHandle& operator=(const RegisteredHandle&) = delete;

    bool open() { return open_registered_handle(&handle_, &process_id_); }
    bool close();
    bool valid() const { return handle_ != platform::invalid_handle; }
    platform::Handle get() const { return handle_; }
    std::uint32_t process_id() const { return process_id_; }

private:
    platform::Handle handle_ = platform::invalid_handle;
    std::uint32_t process_id_ = 0;
};

}  // namespace dvx::driver
