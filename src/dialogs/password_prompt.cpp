// The password prompt (template 103) and the Dorvanix password check behind it.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "diag/catalogue.h"
#include "diag/log.h"
#include "diag/text_convert.h"
#include "dialogs/dialog_frame.h"
#include "dialogs/dialog_services.h"
#include "dialogs/dialog_templates.h"
#include "dialogs/dialogs_state.h"
#include "dialogs/password_dialogs.h"
#include "dialogs/secret_text.h"
#include "platform/process.h"
#include "util/wipe.h"

namespace dvx::dialogs {

namespace {

// Shows a password prompt with a caller's label and leaves the typed text, converted to the 8-bit
// system code page, in the shared prompt_password buffer of the dialog state.
// prompt_dorvanix_password builds on it: it applies the case policy, has the dialog services
// verify the text, can copy the text out to the caller, then wipes the buffer and reports the
// check's status as the thread's last error.
constexpr std::uint32_t id_label = 1013;
constexpr std::uint32_t id_password = 1000;

class PromptHandler final : public platform::DialogHandler {
public:
    void on_init(platform::Window dialog) override {
        init_dialog_frame(dialog);
        platform::set_item_text(dialog, id_label, dialogs_state().prompt_label.c_str());
        set_translated_text(dialog, platform::id_ok, "OK");
        set_translated_text(dialog, platform::id_cancel, "Cancel");
        platform::focus_item(dialog, id_password);
    }
    void on_command(platform::Window dialog, std::uint32_t id, std::uint32_t) override {
        if (id == platform::id_ok) {
            auto& buffer = dialogs_state().prompt_password;
            // The shared buffer is wiped before it is filled, so no text from an earlier prompt
            // trails a shorter new one.
            util::secure_wipe(buffer.data(), buffer.size());
            util::SecretArray<char16_t, prompt_buffer_size> wide;
            platform::get_item_text(dialog, id_password, wide.bytes.data(), prompt_buffer_size);
            secret_to_ansi(wide.bytes.data(), buffer.data(), buffer.size());
            platform::end_dialog(dialog, platform::id_ok);
        } else if (id == platform::id_cancel) {
            platform::end_dialog(dialog, platform::id_cancel);
        }
    }
};

// Upper-casing runs before lower-casing, so when both policies are set the text ends up lower
// case.
void apply_case_policy(char* text) {
    const DialogServices& s = dialog_services();
    const std::size_t n = strnlen(text, prompt_buffer_size);
    if (s.password_to_upper())
        for (std::size_t i = 0; i < n; ++i) text[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
    if (s.password_to_lower())
        for (std::size_t i = 0; i < n; ++i) text[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
}

// The returned *size is always the full length + 1, even when the copy was cut: with "abcdef" and
// *size 4, "abc" is written and *size becomes 7; with *size 0 nothing is written and *size still
// becomes 7.
void copy_out(const char* text, char* buffer, std::uint32_t* size) {
    const std::size_t length = strnlen(text, prompt_buffer_size - 1);
    if (*size > 0) {
        const std::size_t n = std::min<std::size_t>(length, *size - 1);
        std::memcpy(buffer, text, n);
        buffer[n] = 0;
    }
    *size = static_cast<std::uint32_t>(length + 1);
}

}  // namespace

// What prompt_password answers when its dialog cannot be created.
constexpr std::intptr_t prompt_not_shown = 0;

int prompt_password(const char* label) {
    DialogsState& state = dialogs_state();
    char16_t wide[1024] = {};
    // A null label shows as empty; the wide label is kept in the dialog state for on_init and
    // wiped once the dialog has closed.
    diag::to_wide_by_system_cp(label ? label : "", wide);
    state.prompt_label = wide;
    PromptHandler handler;
    const std::intptr_t result =
        run_modal(dlg_password_prompt, platform::desktop_window(), handler, prompt_not_shown);
    util::secure_wipe(state.prompt_label);
    return static_cast<int>(result);
}

int prompt_dorvanix_password(char* buffer, std::uint32_t* size) {
    DialogsState& state = dialogs_state();
    const char* label = diag::translate_text("Dorvanix\xAE password:");
    diag::debug_line("Prompt for the Dorvanix password.");
    int result = 0;
    std::uint32_t status = 0;
    // Only OK leads to the check; Cancel or a dialog that could not be created leaves both status
    // and result at 0.
    if (prompt_password(label) == platform::id_ok) {
        apply_case_policy(state.prompt_password.data());
        status = dialog_services().verify_password(state.prompt_password.data());
        if (status == 0) {
            diag::debug_line("User has entered the correct password.");
            result = 1;
        } else {
            diag::log_line("User has entered an invalid password. Status: 0x%X", status);
        }
    }
    // The copy is made on every path, including a rejected password.
    if (buffer && size) copy_out(state.prompt_password.data(), buffer, size);
    util::secure_wipe(state.prompt_password.data(), state.prompt_password.size());
    platform::set_last_error(status);
    return result;
}

}  // namespace dvx::dialogs
