// The frame every dialog shares: the banner (built in, or the machine's custom logo), the
// translated caption, translated control texts, and the product's message boxes.
#pragma once
#include <cstdint>
#include <string>

#include "diag/format.h"
#include "platform/ui.h"

namespace dvx::dialogs {

// The caption of every dialog and message box (an English catalogue key, code page 1252).
inline constexpr const char* product_caption = "Dorvanix\xAE Security Suite";

// The usual message-box style of the dialogs.
inline constexpr std::uint32_t message_style =
    platform::mb_icon_exclamation | platform::mb_set_foreground | platform::mb_topmost;
inline constexpr std::uint32_t error_style = platform::mb_icon_hand | platform::mb_set_foreground | platform::mb_topmost;

// Called first at the start of every dialog: the custom logo (the provider key's `Logo` value,
// a bitmap file) replaces the built-in banner when it loads; the caption is set. A window
// without the banner (`banner` false: the progress windows) loads no logo.
void init_dialog_frame(platform::Window dialog, bool banner = true);

// The translation of an English text as UTF-16 (a copy, safe to keep).
std::u16string translated(const char* english);
// Sets a control's text to the translation of an English text.
void set_translated_text(platform::Window dialog, std::uint32_t id, const char* english);

// A message box with the product caption, owned by `owner` (default: the foreground window),
// showing the translation of `text`.
std::int32_t show_message(const char* text, std::uint32_t style, platform::Window owner = 0);

// A message box with the caller's text and the system's text for `code`, no owner, the given
// caption, MB_ICONHAND | MB_SETFOREGROUND | MB_TOPMOST.
void message_box_with_code_v(std::uint32_t code, const char* caption, const char* format,
                             std::span<const diag::FormatArg> args);
template <class... A>
void message_box_with_code(std::uint32_t code, const char* caption, const char* format, const A&... a) {
    const diag::FormatArg p[] = {diag::FormatArg(a)..., diag::FormatArg(0)};
    message_box_with_code_v(code, caption, format, {p, sizeof...(A)});
}

// Creates a dialog and reports the failure: a dialog that cannot be created logs a line and
// gives `cancel_result`.
std::intptr_t run_modal(std::uint32_t template_id, platform::Window owner, platform::DialogHandler& handler,
                        std::intptr_t cancel_result);

}  // namespace dvx::dialogs
