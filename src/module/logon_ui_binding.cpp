#include "module/logon_ui_binding.h"

#include <algorithm>
#include <cstring>

#include "dialogs/dialog_frame.h"
#include "dialogs/dialogs_state.h"
#include "dialogs/password_dialogs.h"
#include "logon/logon_ui.h"
#include "platform/process.h"
#include "util/wipe.h"

namespace dvx::module {

namespace {

std::int32_t show(const char* text, std::uint32_t flags) { return dialogs::show_message(text, flags); }

int prompt_password(const char* label, char* out, std::uint32_t size) {
    const int answer = dialogs::prompt_password(label);
    auto& typed = dialogs::dialogs_state().prompt_password;
    if (out && size) {
        std::memset(out, 0, size);
        if (answer == logon::prompt_ok) {
            const std::size_t n = std::min<std::size_t>(strnlen(typed.data(), typed.size()), size - 1);
            std::memcpy(out, typed.data(), n);
        }
    }
    util::secure_wipe(typed.data(), typed.size());
    // A prompt that could not be shown is neither OK nor the user's Cancel.
    if (answer == logon::prompt_ok) return logon::prompt_ok;
    return answer == platform::id_cancel ? logon::prompt_cancel : 0;
}

// The dialog answers 0 both for a wrong password and for Cancel; the thread's last error tells
// them apart (the check's status, 0 when cancelled).
int prompt_dorvanix_password(char* buffer, std::uint32_t* size) {
    if (dialogs::prompt_dorvanix_password(buffer, size)) return logon::prompt_ok;
    return platform::last_error() == 0 ? logon::prompt_cancel : 0;
}

}  // namespace

void bind_logon_ui() {
    auto& ui = logon::logon_ui();
    ui.message_box = show;
    ui.message_box_text = show;
    ui.prompt_password = prompt_password;
    ui.prompt_dorvanix_password = prompt_dorvanix_password;
}

}  // namespace dvx::module
