// Connects the logon layer's message boxes and prompts to the dialogs at load.
#pragma once

namespace dvx::module {

void bind_logon_ui();

}  // namespace dvx::module
