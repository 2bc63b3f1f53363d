/*
 * Opens and tears down the reader device, the reader selection, the lock and the driver handle of
 * one card session. Two flags record which steps succeeded, so end() undoes only those.
 */
#include "token/card_session.h"

#include "diag/error_text.h"
#include "platform/process.h"
#include "token/card_status.h"
#include "token/reader_channel.h"
#include "token/token_text.h"

namespace dvx::token {

bool CardSession::open() {
    if (!open_card_reader(&reader_.handle)) return false;
    // The reader is selected only after the device has opened; if open fails, selected_ stays
    // false.
    selected_ = select_card_reader(reader_.handle, 0, &reader_.reader_id);
    return selected_;
}

bool CardSession::open_driver() {
    if (driver_.open()) return true;
    const std::uint32_t error = platform::last_error();
    record_failure(error, 0);
    append_error(0, "Unable to obtain a handle from the driver. Please ensure that the security driver has been "
                    "installed properly.");
    return false;
}

bool CardSession::lock(bool retry) {
    locked_ = retry ? lock_and_power_up(reader_.handle, reader_.reader_id)
                    : lock_and_power_up_once(reader_.handle, reader_.reader_id);
    return locked_;
}

// Clean-up runs in reverse order of set-up. Setting the handle to invalid before closing it makes
// a second call, such as the destructor's after an explicit end(), return true without closing the
// device again.
bool CardSession::end() {
    if (locked_) power_down_and_unlock(reader_.handle, reader_.reader_id);
    locked_ = false;
    if (selected_) unselect_card_reader(reader_.handle, reader_.reader_id);
    selected_ = false;
    driver_.close();
    if (reader_.handle == platform::invalid_handle) return true;
    const platform::Handle handle = reader_.handle;
    reader_.handle = platform::invalid_handle;
    return close_card_reader(handle);
}

}  // namespace dvx::token
