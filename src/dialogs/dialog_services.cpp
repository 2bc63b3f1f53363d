// The default services: the driver, logon, SSO and fingerprint layers.
#include "dialogs/dialog_services.h"

#include <cstring>
#include <span>

#include "diag/catalogue.h"
#include "diag/error_text.h"
#include "dialogs/dialog_frame.h"
#include "driver/transport/channel.h"
#include "driver/queries/machine_queries.h"
#include "driver/password/password_change.h"
#include "driver/password/password_rules.h"
#include "fingerprint/fingerprint_data.h"
#include "fingerprint/verification.h"
#include "logon/dorvanix_password_change.h"
#include "logon/logon_policy.h"
#include "logon/password_check.h"
#include "logon/preboot_user.h"
#include "sso/sso_store.h"
#include "dialogs/token_services.h"

namespace dvx::dialogs {

namespace {

// The edition's change with its rules; a refusal has been shown to the user.
int change_password(const char* old_password, const char* new_password) {
    return logon::change_dorvanix_password(old_password, new_password, 1);
}

bool complexity_ok(const char* password) {
    return driver::check_password_complexity(password, std::strlen(password), nullptr, 0) ==
           driver::complexity_accepted;
}

bool change_info(std::uint8_t* info) {
    platform::Handle handle = 0;
    std::uint32_t pid = 0;
    if (!driver::open_registered_handle(&handle, &pid)) return false;
    const bool ok = driver::get_password_change_info(
        handle, std::span<std::uint8_t, driver::password_change_info_size>(info, driver::password_change_info_size));
    driver::close_registered_handle(handle, pid);
    return ok;
}

// The edition's check of the pre-boot password: the driver, or the token where the driver leaves
// the password to it ("E-Tessera" and "BIO" with an older driver, "Bastion", "Roamer"). The check
// tells the user why it failed (a wrong password, a locked token) before the dialog goes on.
std::uint32_t verify_preboot_password(const char* password) { return logon::check_preboot_password(password, 1); }

void no_tile_credential(const char16_t*, const char16_t*) {}
void no_secret(const char16_t*) {}

const DialogServices defaults{
    verify_preboot_password,
    driver::password_to_upper,
    driver::password_to_lower,
    change_password,
    driver::check_password_characters,
    complexity_ok,
    logon::get_authentication_factors,
    fingerprint::fingerprint_data_available,
    fingerprint::verify_fingerprint,
    driver::get_platform_name,
    sso::load_sso_data,
    sso::save_sso_data,
    driver::get_password_change_strategy,
    change_info,
    logon::password_sync_required,
    logon::refresh_preboot_user_id,
    no_tile_credential,
    no_secret,
    token_presence,
    dorvanix_serial_number,
    begin_token_reset,
    token_reset_challenge,
    token_reset_response,
    token_reset_password,
    end_token_reset,
};

DialogServices g_services = defaults;

}  // namespace

DialogServices& dialog_services() { return g_services; }
void reset_dialog_services() { g_services = defaults; }

}  // namespace dvx::dialogs
