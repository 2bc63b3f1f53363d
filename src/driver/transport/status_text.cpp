// Driver status texts.
#include "driver/transport/status_text.h"

#include <cstring>

#include "diag/error_text.h"
#include "diag/format.h"
#include "driver/transport/driver_state.h"

namespace dvx::driver {

namespace {

// A status whose text is fixed here; the format string takes the status once, as %x.
struct KnownStatus {
    std::uint32_t status;
    const char* format;
};

constexpr KnownStatus known_statuses[] = {
    {0x8080, "Dorvanix driver self test error (status = 0x%x)."},
    {0x8081, "Access denied. (status = 0x%x)."},
    {0x8082, "User not found (status = 0x%x)."},
    {0x8083, "Invalid user (status = 0x%x)."},
    {0x8084,
     "Dorvanix driver did not find the correct Dorvanix platform (status = 0x%x). Make sure that Dorvanix is "
     "installed properly."},
    {0x8091, "Invalid parameter passed to Dorvanix driver (status = 0x%x)."},
    {0x8093, "Invalid data found (status = 0x%x)."},
    {0x8094,
     "Dorvanix driver cannot return the requested data because they are not available (status = 0x%x). Make sure "
     "that you have logged on to Dorvanix at the pre-boot stage. If you didn't see Dorvanix logon at the pre-boot "
     "stage, please reinstall Dorvanix."},
    {0x8095, "Write protected (status = 0x%x)."},
    {0x8096, "There is no data space available (status = 0x%x)."},
    {0x8097, "Key parity error (status = 0x%x)"},
    {0x8098, "Key parity error (status = 0x%x)."},
    {0x8099, "Invalid key number (status = 0x%x)."},
    {0x80EE, "Invalid function (status = 0x%x)."},
};

// Linear search over the table; the first entry with the status wins, and nullptr comes back when
// none matches.
const KnownStatus* find_known(std::uint32_t status) {
    for (const auto& known : known_statuses)
        if (known.status == status) return &known;
    return nullptr;
}

}  // namespace

void driver_message_line(std::uint32_t status, char* buffer, std::size_t size) {
    // A null buffer or a zero size leaves the buffer untouched.
    if (!buffer || size == 0) return;
    diag::format_to(buffer, size, "%s", diag::driver_message_text_static(status));
    std::size_t length = std::strlen(buffer);
    while (length > 0 && (buffer[length - 1] == '\r' || buffer[length - 1] == '\n')) buffer[--length] = '\0';
    // Falls through only when the driver gave no text. A status unknown to both the driver and the
    // table leaves the buffer as the empty string.
    if (length > 0) return;
    // The driver's table leaves out the statuses that have fixed texts.
    if (const KnownStatus* known = find_known(status)) diag::format_to(buffer, size, known->format, status);
}

const char* driver_status_text(std::uint32_t status) {
    // Every call writes the same process-wide buffer and returns it, so a pointer returned earlier
    // shows the newest text.
    char* buffer = driver_state().status_text;
    buffer[0] = '\0';
    if (status == 0) return buffer;
    // Here fixed texts take precedence over the driver's message, the reverse of the order in
    // driver_message_line.
    if (const KnownStatus* known = find_known(status)) {
        diag::format_to(buffer, status_text_size, known->format, status);
        return buffer;
    }
    char message[status_text_size];
    driver_message_line(status, message, sizeof message);
    // With no driver message the result starts with a blank; for example, status 0x1234 with no
    // message gives " (status = 0x1234)."
    diag::format_to(buffer, status_text_size, "%s (status = 0x%x).", message, status);
    return buffer;
}

void set_failure_text(std::uint32_t windows_error, const char* what, const char* detail) {
    if (detail && detail[0] != '\0')
        diag::set_error_text_with_code(windows_error, "%s %s", what, detail);
    else
        diag::set_error_text_with_code(windows_error, "%s", what);
}

void set_text_with_driver_message(std::uint32_t status, const char* text) {
    char message[status_text_size];
    driver_message_line(status, message, sizeof message);
    diag::set_error_text("%s", text);
    // The text is set first so that the message is put in front of it; an empty message adds
    // nothing.
    if (message[0] != '\0') diag::add_error_text_front("%s", message);
}

}  // namespace dvx::driver
