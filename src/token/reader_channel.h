// The reader channel: choosing and opening the reader device, and the reader session steps
// (select reader, lock, power up, power down, unlock, unselect). On "Bastion" and "Roamer" the
// security driver carries the card commands: the device is "\\.\DuvidOR" and the session steps
// are not sent (each reports success).
//
// Every step returns true on success; a failure records the card status and leaves one sentence
// in the last-error text. Clean-up steps keep the first failure readable.
#pragma once
#include <cstdint>

#include "platform/types.h"

namespace dvx::token {

inline constexpr const char* reader_device = "\\\\.\\QRV_READER";
inline constexpr const char* tfm_reader_device = "\\\\.\\QRV_TFM_READER";
inline constexpr const char* reader_service_key = "System\\CurrentControlSet\\Services\\Brenhold";
inline constexpr const char* reader_name_value = "reader_name";
inline constexpr int open_attempts = 100;
inline constexpr int lock_attempts = 100;
inline constexpr std::uint32_t retry_pause_ms = 200;

// Clears the card status and the error text, then opens the device (up to 100 attempts, 200 ms
// apart).
bool open_card_reader(platform::Handle* handle);
bool close_card_reader(platform::Handle handle);

bool select_card_reader(platform::Handle handle, std::uint32_t reader_number, std::uint32_t* reader_id);
bool unselect_card_reader(platform::Handle handle, std::uint32_t reader_id);

// Lock (up to 100 attempts, 200 ms apart; a reader locked elsewhere, status 5, ends them at
// once), then power up.
bool lock_and_power_up(platform::Handle handle, std::uint32_t reader_id);
bool lock_and_power_up_once(platform::Handle handle, std::uint32_t reader_id);
bool power_down_and_unlock(platform::Handle handle, std::uint32_t reader_id);
bool unlock_card_reader(platform::Handle handle, std::uint32_t reader_id);

// Whether the session opened last talks through the security driver.
bool reader_via_security_driver();

}  // namespace dvx::token
