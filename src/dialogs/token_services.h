// The default token services of the dialogs: the token layer's presence query, the driver's
// serial number, and the remote reset on a reader session kept in the dialogs' state.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "token/card_password.h"

namespace dvx::dialogs {

bool token_presence(bool* present);
bool dorvanix_serial_number(std::uint8_t* serial);
bool begin_token_reset();
bool token_reset_challenge(char* text, std::size_t size);
int token_reset_response(const char* response, token::ResetStatus* status);
int token_reset_password(std::string& password, std::uint32_t* min_length, std::uint32_t* max_length,
                         token::ResetStatus* status);
void end_token_reset();

}  // namespace dvx::dialogs
