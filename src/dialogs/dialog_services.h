// What the dialogs ask of the layers below them and of the tile above them, as one table of
// functions. The defaults call the driver, logon, SSO and fingerprint layers; the tile binds
// the entries that reach into it (the credential fields, the kept secret), and tests replace
// entries to drive the dialogs without a driver.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "token/card_password.h"

namespace dvx::dialogs {

inline constexpr std::size_t change_info_size = 20;

struct DialogServices {
    // The edition's check of the pre-boot password: 0 when correct, else a status.
    std::uint32_t (*verify_password)(const char* password);
    // The case policy of passwords.
    bool (*password_to_upper)();
    bool (*password_to_lower)();
    // Changes the pre-boot password; non-zero on success. On failure it has told the user.
    int (*change_password)(const char* old_password, const char* new_password);
    // The character and complexity rules: true when accepted, else the last-error text says why.
    bool (*password_characters_ok)(const char* password);
    bool (*password_complexity_ok)(const char* password);
    // The user policy's factors (password starts 1, fingerprint starts 0).
    void (*authentication_factors)(std::uint32_t* password, std::uint32_t* fingerprint);
    int (*fingerprint_data_available)();
    std::uint32_t (*verify_fingerprint)(int* match, int use_cache);
    // The edition name ("" when unknown).
    const char* (*platform_name)();
    // The SSO blob in the platform's storage (4096 bytes).
    std::uint32_t (*load_accounts)(std::uint8_t* blob, std::uint32_t size);
    std::uint32_t (*save_accounts)(const std::uint8_t* blob, std::uint32_t size);
    // The driver's word on changing the password: the strategy byte ("Software") and the
    // 20-byte change record of sub function 27 ("Bastion", "Roamer").
    std::uint32_t (*change_strategy)(std::uint8_t* strategy);
    bool (*change_info)(std::uint8_t* info);
    int (*password_sync_required)();
    // The pre-boot user id ("" when none).
    const char* (*preboot_user)();
    // The tile: the user-name and password fields, and the secret kept for the logon.
    void (*set_tile_credential)(const char16_t* user, const char16_t* password);
    void (*keep_secret)(const char16_t* password);
    // The token: its presence (false when the query failed) and the Dorvanix serial number (8
    // bytes).
    bool (*token_present)(bool* present);
    bool (*serial_number)(std::uint8_t* serial);
    // The remote reset, on one reader session locked and powered from the challenge to the new
    // password: begin (lock, power up), the 32-digit challenge, the administrator's response (0
    // when accepted), the new password (0, 25, 26 or the failing step), end (power down, unlock).
    bool (*begin_token_reset)();
    bool (*token_reset_challenge)(char* text, std::size_t size);
    int (*token_reset_response)(const char* response, token::ResetStatus* status);
    int (*token_reset_password)(std::string& password, std::uint32_t* min_length, std::uint32_t* max_length,
                                token::ResetStatus* status);
    void (*end_token_reset)();
};

DialogServices& dialog_services();
// Back to the defaults (tests, module unload).
void reset_dialog_services();

}  // namespace dvx::dialogs
