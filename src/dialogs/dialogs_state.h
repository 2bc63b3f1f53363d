// Process-wide state of the dialogs: the password prompt's label and entered text, and the
// handle and flag of each progress window (shared between the caller and the window's thread,
// each side writing one and polling the other).
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "token/card_session.h"

#include "platform/ui.h"

namespace dvx::dialogs {

inline constexpr std::size_t prompt_buffer_size = 256;

struct ProgressWindow {
    std::atomic<platform::Window> window{0};
    std::atomic<int> flag{0};  // keep open / verifying
    std::atomic<bool> running{false};  // a window thread owns the window
};

struct DialogsState {
    std::u16string prompt_label;
    std::array<char, prompt_buffer_size> prompt_password{};
    ProgressWindow wait_message;
    ProgressWindow verifying;
    ProgressWindow fingerprint_guard;
    std::uint32_t logon_as_ticks = 0;
    // The reader session of a remote reset, from the challenge to the new password.
    std::unique_ptr<token::CardSession> reset_session;
};

DialogsState& dialogs_state();
// Wipes the entered password, drops the label and forgets the window handles (module unload,
// tests). Open windows are not closed here.
void reset_dialogs_state();

}  // namespace dvx::dialogs
