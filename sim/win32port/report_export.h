// The test-only exports of dvxcp_sim.dll (never of the shipped dvxcp.dll) that read and change
// the machine through the product's own code, with the simulators DvxSimControl set up: what
// the host's cpsim reports with the product linked into it (tools/cpsim/machine_report.cpp),
// cpsim.exe asks the module it loads.
//
//   std::uint32_t DVX_STDCALL DvxSimPolicies(const char* accounts_place, char* text, std::uint32_t size);
//
// The policies that steer the provider (the logon strategy, single sign-on, screen lock, the
// authentication factors, password synchronization, authentication after log-off) and the
// names of the remembered Windows accounts, as cpsim prints them: lines, zero-terminated.
// accounts_place (null: none) names where the edition keeps the accounts, for the heading.
// Answers the size the text needs (with the terminator) and writes it only when size is enough
// (else text, when size is not 0, holds ""); 0 when the product's code failed. The text holds
// names only, never a password.
//
//   std::uint32_t DVX_STDCALL DvxSimRemember(const char* name, const char* password, char* error,
//                                            std::uint32_t size);
//
// Stores the Windows account name ("user" or "domain\user", UTF-8) with its password (UTF-8, in
// the clear) in the machine's single sign-on store, as a logon with "Remember this credential"
// does: in the registry or on the token, where the edition keeps it. Answers 0; 87
// (ERROR_INVALID_PARAMETER) for a null or empty name or a null password; 1 when the product
// could not store it, error (size bytes, may be null when size is 0) holding why, zero-terminated.
// The copies of the password made here are wiped; the caller wipes its own.
#pragma once
#include <cstdint>

#include "util/export.h"

namespace dvx::sim::win32port {

inline constexpr const char* policies_export = "DvxSimPolicies";
using PoliciesFunction = std::uint32_t(DVX_STDCALL*)(const char* accounts_place, char* text, std::uint32_t size);
inline constexpr const char* remember_export = "DvxSimRemember";
using RememberFunction = std::uint32_t(DVX_STDCALL*)(const char* name, const char* password, char* error,
                                                     std::uint32_t size);

}  // namespace dvx::sim::win32port
