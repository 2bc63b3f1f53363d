// Process-wide state of the token layer, kept in one place: the card status of the last token
// request, the buffer of the reader status text, whether the current card session talks through
// the security driver, and the reader session that module attach keeps open. Driven from one
// thread at a time, not locked.
#pragma once
#include <cstdint>

#include "platform/types.h"

namespace dvx::token {

// The outcome of the last token request: a failed DeviceIoControl's Windows error, the reader
// driver status, and the status word of the last request that reached the card.
struct CardStatus {
    std::uint32_t windows_error = 0;
    std::uint32_t reader_status = 0;
    std::uint8_t sw1 = 0;
    std::uint8_t sw2 = 0;
};

inline constexpr std::size_t reader_status_text_size = 256;

struct TokenState {
    CardStatus status{};
    // A failure has been recorded since the status was last cleared; clean-up steps keep it.
    bool failure_recorded = false;
    char status_text[reader_status_text_size] = {};
    // "Bastion" and "Roamer": card commands travel through the security driver and the reader
    // session steps are not sent.
    bool via_security_driver = false;
    // The reader session opened at module attach.
    bool attach_session_open = false;
    platform::Handle attach_handle = platform::invalid_handle;
    std::uint32_t attach_reader_id = 0;
};

TokenState& token_state();
// Forgets every status and closes nothing (module unload closes the attach session first; tests).
void reset_token_state();

}  // namespace dvx::token
