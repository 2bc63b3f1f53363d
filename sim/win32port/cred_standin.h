// A stand-in for Windows' credential protection (CredIsProtectedW, CredProtectW,
// CredUnprotectW), for a platform that lacks them: Wine's advapi32 has none of the three, so
// without it the module cannot pack a password and no logon reaches the simulated LSA.
// dvxcp_sim.dll only, never dvxcp.dll.
//
// The protected form is "@@D" followed by four hexadecimal digits for each UTF-16 unit of the
// password, each unit masked with a key stream drawn at random once per process: it never holds
// the password in the clear, and only the process that made it can undo it. It keeps the password
// out of logs, dumps and the registry; it is no encryption against someone inside the process.
// Sizes, errors and protection types follow Windows' contract: counts in UTF-16 units with the
// terminator, ERROR_INSUFFICIENT_BUFFER with the count needed, ERROR_INVALID_PARAMETER for bad
// arguments or (unprotecting) a text that is not the stand-in's form.
//
// The module uses advapi32's three functions when the system has all of them, else the
// stand-in's three (never a mix: one family protects what the other cannot undo). Where the
// system's LSA cannot find the "Negotiate" package (Wine's knows only Kerberos), the module's
// lookup answers the id Windows gives it, 0.
//
//   void* DVX_STDCALL DvxSimCredential(const char* name)
//
// The one test-only export that hands out the stand-in: "CredIsProtectedW", "CredProtectW" or
// "CredUnprotectW" gives the stand-in's function of that name (whatever the system has), any
// other name null. cpsim.exe's simulated LSA undoes the module's protection with it.
#pragma once
#include <cstdint>

#include "util/export.h"

namespace dvx::sim::win32port {

inline constexpr const char* credential_export = "DvxSimCredential";
using CredentialLookup = void*(DVX_STDCALL*)(const char* name);

}  // namespace dvx::sim::win32port
