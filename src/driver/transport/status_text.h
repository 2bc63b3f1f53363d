// Texts of driver statuses and the composition of failure sentences for the last-error text.
#pragma once
#include <cstddef>
#include <cstdint>

namespace dvx::driver {

// The fixed text of a known status, else the driver's own message followed by
// "(status = 0x..)."; "" for 0. Valid until the next call (process-wide 1024-byte buffer).
const char* driver_status_text(std::uint32_t status);

// The driver's own message for `status` (its driver file's message table) without the line
// break such messages end with, so that it reads as part of a sentence; for a status the table
// has no message for, the fixed text of a known status, else "".
void driver_message_line(std::uint32_t status, char* buffer, std::size_t size);

// Sets the last-error text to `what`, a blank and `detail` (just `what` when `detail` is empty),
// together with the system text of `windows_error` (none when it is 0).
void set_failure_text(std::uint32_t windows_error, const char* what, const char* detail);

// Sets the last-error text to `text`, then puts the driver's own message for `status` (when it
// has one) in front.
void set_text_with_driver_message(std::uint32_t status, const char* text);

}  // namespace dvx::driver
