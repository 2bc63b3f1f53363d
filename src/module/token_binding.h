// Connects the token layer to the layers above it at load: the windows its waits show (the
// dialogs' card messages and progress text, and whether the logon screen is up), and the token
// editions' password check and change for the logon layer ("E-Tessera" and "BIO" through the
// card, "Bastion" and "Roamer" through the security driver's token commands). Unbinding puts
// both back to "nothing installed" (module unload, tests).
#pragma once
#include <cstdint>

namespace dvx::module {

void bind_token_layer();
void unbind_token_layer();

// The paths themselves, as the logon layer calls them.
std::uint32_t check_token_password(const char* password, int report);
int change_token_password(const char* old_password, const char* new_password, int report);

}  // namespace dvx::module
