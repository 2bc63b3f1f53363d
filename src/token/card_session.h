// One card session, as every card operation runs it: open the reader device and select reader
// 0; for authenticated operations a registered handle of the security driver; lock and power
// up; the operation's commands; then, whatever happened, power down and unlock, unselect the
// reader, close the registered handle and close the device. The card status and the text of the
// first failing step stay readable after the clean-up.
#pragma once
#include <cstdint>

#include "driver/transport/channel.h"
#include "token/secure_messaging.h"

namespace dvx::token {

class CardSession {
public:
    CardSession() = default;
    ~CardSession() { end(); }
    CardSession(const CardSession&) = delete;
    CardSession& operator=(const CardSession&) = delete;

    // Opens the device and selects reader 0.
    bool open();
    // Opens a registered handle of the security driver.
    bool open_driver();
    bool lock(bool retry);
    // The clean-up; false when closing the device failed. Runs once.
    bool end();

    const ReaderHandle& reader() const { return reader_; }
    DriverHandle driver() const { return {driver_.get(), driver_.process_id()}; }

private:
    ReaderHandle reader_{};
    driver::RegisteredHandle driver_;
    bool selected_ = false;
    bool locked_ = false;
};

}  // namespace dvx::token
