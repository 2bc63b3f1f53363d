/*
 * Holds the single table of UI entries that the logon layer calls through. It starts with defaults
 * that show message boxes through the platform window port and answer every prompt with Cancel.
 * The module or a test rebinds the entries, and reset_logon_ui puts the defaults back.
 */
#include "logon/logon_ui.h"

#include "diag/catalogue.h"
#include "diag/text_convert.h"
#include "platform/ui.h"
#include "util/wipe.h"

namespace dvx::logon {

namespace {

constexpr const char* caption = "Dorvanix\xAE Security Suite";

// The caption is translated first and the text is shown as given. Both are converted to wide with
// the system code page into fixed buffers, and the box is parented to the foreground window.
std::int32_t show_text(const char* text, std::uint32_t flags) {
    char16_t wide_caption[128] = {};
    diag::to_wide_by_system_cp(diag::translate_text(caption), wide_caption);
    char16_t wide_text[2048] = {};
    diag::to_wide_by_system_cp(text, wide_text);
    return platform::message_box(platform::foreground_window(), wide_text, wide_caption, flags);
}

std::int32_t show_key(const char* text, std::uint32_t flags) { return show_text(diag::translate_text(text), flags); }

// Until a real prompt is bound, the caller's buffer is wiped so that no earlier content can be
// read as a typed password.
int no_prompt(const char*, char* out, std::uint32_t size) {
    if (out && size) util::secure_wipe(out, size);
    return prompt_cancel;
}

// The same applies here, wiping *size bytes; the size itself is left unchanged.
int no_dorvanix_prompt(char* buffer, std::uint32_t* size) {
    if (buffer && size && *size) util::secure_wipe(buffer, *size);
    return prompt_cancel;
}

constexpr LogonUi defaults{show_key, show_text, no_prompt, no_dorvanix_prompt};

LogonUi g_ui = defaults;

}  // namespace

LogonUi& logon_ui() { return g_ui; }
void reset_logon_ui() { g_ui = defaults; }

}  // namespace dvx::logon
