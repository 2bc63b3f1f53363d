// The dialog frame: banner and custom logo, caption, translated texts and message boxes.
#include "dialogs/dialog_frame.h"

#include <cstring>

#include "diag/catalogue.h"
#include "diag/log.h"
#include "diag/text_convert.h"
#include "dialogs/dialog_templates.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "util/registry.h"

namespace dvx::dialogs {

namespace {

// Room for a path of 260 characters; the registry buffer adds one more for the terminator written
// below.
inline constexpr std::uint32_t logo_capacity = 260;

// The `Logo` value as a terminated path; empty when missing. A value longer than a path can be
// is cut at 259 characters (it names no file then, and the default banner stays).
std::string custom_logo_path() {
    char buffer[logo_capacity + 1] = {};
    // On a non-zero result the value is read again into 1023 bytes and its first 259 characters
    // are kept; if that read fails too, no logo is used.
    if (util::reg_query_entry_value(platform::hkey_local_machine, util::key_provider, "Logo", buffer,
                                    logo_capacity) != 0) {
        char big[1024] = {};
        if (util::reg_query_entry_value(platform::hkey_local_machine, util::key_provider, "Logo", big,
                                        sizeof big - 1) != 0)
            return {};
        std::memcpy(buffer, big, logo_capacity - 1);
    }
    // Ends the string even when the stored value filled all 260 characters without a terminator.
    buffer[logo_capacity] = 0;
    return std::string(buffer, strnlen(buffer, logo_capacity));
}

// The custom logo in place of the built-in banner, when the machine names one that loads.
void show_custom_logo(platform::Window dialog) {
    const std::string logo = custom_logo_path();
    diag::debug_line("Custom logo: %s\n", logo.c_str());
    if (!logo.empty()) {
        if (platform::set_item_bitmap_from_file(dialog, id_banner, logo.c_str())) {
            diag::debug_line("Logo was successfully loaded.\n");
        } else if (logo.size() < logo_capacity - 1 && platform::path_exists(logo)) {
            diag::log_line("%s exists, but the bitmap image format is unrecognizable. Default logo is used.",
                           logo.c_str());
        } else {
            diag::log_line("%s doesn't exist. Default logo is used.", logo.c_str());
        }
    }
}

}  // namespace

void init_dialog_frame(platform::Window dialog, bool banner) {
    if (banner) show_custom_logo(dialog);
    // The caption is set for every dialog, with or without the banner.
    platform::set_window_text(dialog, translated(product_caption).c_str());
}

std::u16string translated(const char* english) { return diag::translate_text_to_wide(english); }

void set_translated_text(platform::Window dialog, std::uint32_t id, const char* english) {
    platform::set_item_text(dialog, id, translated(english).c_str());
}

std::int32_t show_message(const char* text, std::uint32_t style, platform::Window owner) {
    const std::u16string caption = translated(product_caption);
    const std::u16string body = translated(text);
    // Without an owner, the box is owned by whatever window is in the foreground at this moment.
    return platform::message_box(owner ? owner : platform::foreground_window(), body.c_str(), caption.c_str(),
                                 style);
}

void message_box_with_code_v(std::uint32_t code, const char* caption, const char* format,
                             std::span<const diag::FormatArg> args) {
    std::string system;
    // When the system has no text for the code, only the caller's formatted text is shown.
    if (!platform::system_error_text(code, &system)) system.clear();
    char text[1024] = {};
    // The caller's text is formatted into 1024 bytes, and the system text follows it after one
    // space.
    diag::vformat(text, sizeof text, format, args);
    std::string box = text;
    if (!system.empty()) box += " " + system;
    char16_t wide_box[2048] = {};
    char16_t wide_caption[512] = {};
    diag::to_wide_by_system_cp(box.c_str(), wide_box);
    diag::to_wide_by_system_cp(caption ? caption : "", wide_caption);
    platform::message_box(0, wide_box, wide_caption, error_style);
}

std::intptr_t run_modal(std::uint32_t template_id, platform::Window owner, platform::DialogHandler& handler,
                        std::intptr_t cancel_result) {
    const platform::DialogTemplate* tmpl = find_template(template_id);
    const std::intptr_t result = tmpl ? platform::run_dialog(*tmpl, owner, handler) : platform::dialog_failed;
    // A result of 0 also counts as a failure, so a dialog ended with 0 gives cancel_result too; an
    // unknown template id takes the same path.
    if (result == platform::dialog_failed || result == 0) {
        diag::log_line("Dialog %lu cannot be created.", template_id);
        return cancel_result;
    }
    return result;
}

}  // namespace dvx::dialogs
