// The dialog templates of the module's resources, as one table: the resource script
// (resources/dialogs.rc) is generated from it and a test keeps the two equal; the host window
// model builds its windows from it.
#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "platform/ui.h"

namespace dvx::dialogs {

// Template ids.
inline constexpr std::uint32_t dlg_password_prompt = 103;
inline constexpr std::uint32_t dlg_logon_as = 104;
inline constexpr std::uint32_t dlg_accounts = 105;
inline constexpr std::uint32_t dlg_options = 106;
inline constexpr std::uint32_t dlg_change_password = 107;
inline constexpr std::uint32_t dlg_new_password = 109;
inline constexpr std::uint32_t dlg_token_locked = 115;
inline constexpr std::uint32_t dlg_challenge_response = 116;
inline constexpr std::uint32_t dlg_wait_message = 117;
inline constexpr std::uint32_t dlg_card_message = 118;
inline constexpr std::uint32_t dlg_fingerprint_guard = 119;

// The built-in banner: control 1014 showing bitmap resource 109.
inline constexpr std::uint32_t id_banner = 1014;
inline constexpr std::uint32_t bitmap_banner = 109;

// Every template, in id order.
std::span<const platform::DialogTemplate> dialog_templates();
// The template with this id; null when there is none.
const platform::DialogTemplate* find_template(std::uint32_t id);
// Whether the template with this id has the banner control (all but the progress windows).
bool has_banner(std::uint32_t id);

// The resource script of the templates (the text of resources/dialogs.rc).
std::string dialogs_resource_script();

}  // namespace dvx::dialogs
