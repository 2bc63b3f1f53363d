// The plainly readable card objects: the re-authentication mode, the serial number and the
// token's presence.
#include <algorithm>
#include <array>

#include "diag/error_text.h"
#include "diag/log.h"
#include "driver/transport/channel.h"
#include "driver/queries/machine_queries.h"
#include "driver/queries/token_queries.h"
#include "token/card_commands.h"
#include "token/card_objects.h"
#include "token/card_session.h"
#include "token/card_status.h"
#include "token/reader_channel.h"
#include "token/reader_frame.h"
#include "token/token_text.h"
#include "util/byte_cursor.h"
#include "util/text.h"

namespace dvx::token {

namespace {

constexpr std::uint8_t reauthentication_suffix[] = {0xCE, 0x00, 0x03};
constexpr std::uint8_t reauthentication_file_id[] = {0xCE, 0x21};
constexpr std::uint8_t serial_number_file_id[] = {0xCE, 0x99};
constexpr std::size_t reauthentication_record_size = 8;
constexpr std::size_t reauthentication_buffer_size = 128;
constexpr std::size_t reauthentication_mode_offset = 4;
constexpr std::size_t serial_half = 8;

// Case-insensitive match of the platform name against either of the two edition names.
bool is_edition(const char* name, const char* a, const char* b) {
    return util::equals_ignore_case(name, a) || util::equals_ignore_case(name, b);
}

bool open_security_driver(driver::DeviceHandle& device) {
    if (device.open()) return true;
    diag::set_error_text_with_code(device.open_error(),
                                   "Unable to access security driver. Please make sure that the driver is installed "
                                   "properly.");
    return false;
}

// Selects MF, the reauthentication DF and its EF, then reads 8 bytes from offset 0 and takes the
// mode as the little-endian u32 at bytes 4..7. The first failing step ends the chain and leaves
// *mode untouched. The reader must already be locked and powered up.
bool read_mode_record(platform::Handle handle, std::uint32_t reader_id, std::uint32_t* mode) {
    std::array<std::uint8_t, reauthentication_buffer_size> record{};
    const std::span<std::uint8_t> wanted(record.data(), reauthentication_record_size);
    if (!select_mf(handle, reader_id) || !select_df(handle, reader_id, reauthentication_suffix) ||
        !select_ef(handle, reader_id, reauthentication_file_id, nullptr) ||
        !read_binary(handle, reader_id, 0, 0, wanted))
        return false;
    *mode = util::le32_at(record, reauthentication_mode_offset);
    return true;
}

// Once ok turns false, the remaining file commands are skipped by short-circuit.
bool serial_from_card(std::span<std::uint8_t, serial_number_size> out) {
    CardSession session;
    bool ok = session.open() && session.lock(true);
    const ReaderHandle& r = session.reader();
    ok = ok && select_mf(r.handle, r.reader_id) && select_serial_number_df(r.handle, r.reader_id) &&
         select_ef(r.handle, r.reader_id, serial_number_file_id, nullptr) && read_binary(r.handle, r.reader_id, 0, 0, out);
    // end() is evaluated first, so the session ends even when opening, locking or reading failed;
    // success needs both.
    return session.end() && ok;
}

// Only the eight bytes the driver writes to its second output are used; they go to the start of
// out and every other byte of out is zero.
bool serial_from_driver(std::span<std::uint8_t, serial_number_size> out) {
    driver::DeviceHandle device;
    if (!open_security_driver(device)) return false;
    std::array<std::uint8_t, serial_half> second{};
    if (!driver::get_serial_number(device.get(), nullptr, second.data())) return false;
    std::fill(out.begin(), out.end(), std::uint8_t{0});
    std::copy(second.begin(), second.end(), out.begin());
    return true;
}

bool presence_from_driver(bool* present) {
    driver::DeviceHandle device;
    if (!open_security_driver(device)) return false;
    std::uint32_t status = 0;
    if (!driver::get_smart_card_status(device.get(), &status)) return false;
    *present = (status & 1) != 0;
    return true;
}

// Returns whether the status request was sent, not whether it reached the card: a reader-level
// failure is recorded and reported, yet the result is still true and *present keeps the caller's
// value.
bool presence_from_reader(bool* present) {
    platform::Handle handle = platform::invalid_handle;
    if (!open_card_reader(&handle)) return false;
    std::uint32_t reader_id = 0;
    const bool selected = select_card_reader(handle, 0, &reader_id);
    bool sent = false;
    if (selected) {
        FrameAnswer answer;
        send_reader_function(handle, function_card_status, reader_id, 0, answer);
        sent = answer.sent;
        if (answer.reached_card()) {
            *present = answer.card_state != 0 && answer.card_state != 4;
        } else {
            token_state().status = CardStatus{answer.windows_error, answer.reader_status, answer.sw1, answer.sw2};
            token_state().failure_recorded = true;
            constexpr const char* text =
                "Get smart card status failed. Driver status: 0x%X. Smart card status: 0x%02X 0x%02X";
            diag::log_line(text, answer.reader_status, answer.sw1, answer.sw2);
            diag::set_error_text_with_code(answer.windows_error, text, answer.reader_status, answer.sw1, answer.sw2);
        }
        // Unselect runs only after a successful select, and the opened device is closed in every
        // case.
        unselect_card_reader(handle, reader_id);
    }
    close_card_reader(handle);
    return sent;
}

}  // namespace

// Clean-up runs only when lock and power-up succeeded, and its result does not change ok; any
// failure appends the sentence and logs the whole error text.
bool read_reauthentication_mode(platform::Handle handle, std::uint32_t reader_id, std::uint32_t* mode) {
    bool ok = lock_and_power_up(handle, reader_id);
    if (ok) {
        ok = read_mode_record(handle, reader_id, mode);
        power_down_and_unlock(handle, reader_id);
    }
    if (!ok) {
        append_error(0, "Get authentication mode failed.");
        diag::log_line("%s", diag::error_text());
    }
    return ok;
}

bool get_card_serial_number(std::span<std::uint8_t, serial_number_size> out) {
    diag::log_line("Get serial number");
    const char* platform_name = driver::get_platform_name();
    // Cleared before either path, so afterwards the text holds only this call's failure.
    diag::clear_error_text();
    if (is_edition(platform_name, "Bastion", "Roamer")) return serial_from_driver(out);
    return serial_from_card(out);
}

bool get_card_presence(bool* present) {
    *present = true;
    const char* platform_name = driver::get_platform_name();
    if (is_edition(platform_name, "Bastion", "Roamer")) return presence_from_driver(present);
    if (is_edition(platform_name, "E-Tessera", "BIO")) return presence_from_reader(present);
    return true;
}

}  // namespace dvx::token
