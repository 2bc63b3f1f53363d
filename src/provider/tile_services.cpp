// The dialogs' entries that reach into the tile: the logon-as dialog fills the credential
// fields and keeps the chosen account's password.
#include "dialogs/dialog_services.h"
#include "logon/password_state.h"
#include "provider/credential.h"
#include "provider/tile_fields.h"

namespace dvx::provider {

namespace {

void set_tile_credential(const char16_t* user, const char16_t* password) {
    set_field_string(field_user, user ? user : u"");
    set_field_string(field_password, password ? password : u"");
}

}  // namespace

void bind_tile_services() {
    auto& services = dialogs::dialog_services();
    services.set_tile_credential = set_tile_credential;
    services.keep_secret = logon::keep_secret;
}

}  // namespace dvx::provider
