// The dialogs' entries that reach into the tile: the logon-as dialog fills the credential
// fields and keeps the chosen account's password. They reach the tile whose call shows the
// dialog, never another tile alive at the same time.
#include "dialogs/dialog_services.h"
#include "logon/password_state.h"
#include "provider/credential.h"
#include "provider/tile_fields.h"

namespace dvx::provider {

namespace {

MyCredential*& serving_tile() {
    static MyCredential* tile = nullptr;
    return tile;
}

void set_tile_credential(const char16_t* user, const char16_t* password) {
    if (MyCredential* tile = serving_tile()) tile->take_account_from_dialog(user, password);
}

// Kept for no name until the dialog fills the tile with the account it belongs to.
void keep_dialog_secret(const char16_t* password) { keep_account_secret(u"", password); }

}  // namespace

ServingTile::ServingTile(MyCredential& tile) : previous_(serving_tile()) { serving_tile() = &tile; }

ServingTile::~ServingTile() { serving_tile() = previous_; }

void MyCredential::take_account_from_dialog(const char16_t* user, const char16_t* password) {
    const std::u16string_view name = user ? user : u"";
    set_field_string(field_user, name);
    set_field_string(field_password, password ? password : u"");
    if (password && logon::kept_secret() && std::u16string_view(logon::kept_secret()) == password)
        keep_account_secret(name, password);
}

void bind_tile_services() {
    auto& services = dialogs::dialog_services();
    services.set_tile_credential = set_tile_credential;
    services.keep_secret = keep_dialog_secret;
}

}  // namespace dvx::provider
