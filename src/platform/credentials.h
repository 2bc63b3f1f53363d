// Credential protection and the authentication packages: what the tile needs to hand Windows a
// protected password for the Negotiate package. The protection functions may be missing on a
// system (Wine has none); the adapters then report them as failing, never as succeeding.
#pragma once
#include <cstdint>
#include <string_view>

#include "platform/types.h"

namespace dvx::platform {

// True when the password is in the system's protected form. False when it is plain or the
// question cannot be answered.
bool cred_is_protected(const char16_t* password);

// Protects `chars` units of password (the terminator included) into out, which holds
// *out_chars units. With out null (or too small) it fails with error_insufficient_buffer and
// *out_chars set to the units needed. False with *error set on failure.
bool cred_protect(const char16_t* password, std::uint32_t chars, char16_t* out, std::uint32_t* out_chars,
                  std::uint32_t* error);

// LSA: an untrusted connection, the id of an authentication package by name, the release of the
// connection. The two first answer an NT status (0 = success).
std::uint32_t lsa_connect_untrusted(Handle* lsa);
std::uint32_t lsa_lookup_authentication_package(Handle lsa, std::string_view package_name, std::uint32_t* package);
void lsa_deregister_logon_process(Handle lsa);

}  // namespace dvx::platform
