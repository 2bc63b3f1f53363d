// What the logon layer asks of the person at the screen: message boxes and the two password
// prompts. The dialogs sit above this layer, so the module binds these entries to them at
// load; until then a message box goes straight to the window port and a prompt is answered
// with Cancel. Tests bind their own.
#pragma once
#include <cstdint>

namespace dvx::logon {

// Message-box flags used by the verification and synchronization (icon, foreground, topmost).
inline constexpr std::uint32_t box_error = 0x50010;
inline constexpr std::uint32_t box_warning = 0x50030;
inline constexpr std::uint32_t box_information = 0x50040;

inline constexpr int prompt_ok = 1;
inline constexpr int prompt_cancel = 2;

struct LogonUi {
    // Shows `text` (English catalogue key, translated by the callee) with the product caption.
    std::int32_t (*message_box)(const char* text, std::uint32_t flags);
    // Shows an already translated and formatted text with the product caption.
    std::int32_t (*message_box_text)(const char* text, std::uint32_t flags);
    // The password prompt with `label`: prompt_ok with the typed text (8-bit, cut to size - 1
    // characters) in `out`; prompt_cancel when the user cancelled; 0 when the prompt could not be
    // shown; `out` empty unless prompt_ok.
    int (*prompt_password)(const char* label, char* out, std::uint32_t size);
    // Asks for the Dorvanix password and checks it: prompt_ok with the text in `buffer` (*size
    // in: capacity, out: length + 1); 0 when the password was wrong; prompt_cancel when the user
    // cancelled or the prompt could not be shown.
    int (*prompt_dorvanix_password)(char* buffer, std::uint32_t* size);
};

LogonUi& logon_ui();
void reset_logon_ui();

}  // namespace dvx::logon
