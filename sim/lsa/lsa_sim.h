// The simulated Local Security Authority: takes a packed Kerberos request as the Negotiate
// package would (LsaLogonUser for a logon or unlock, LsaCallAuthenticationPackage for a change of
// password), removes the host's protection of the passwords, checks them against the account
// database and answers with the status and sub-status Windows would give.
#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "lsa/account_database.h"
#include "lsa/lsa_status.h"
#include "lsa/serialization_decoder.h"

namespace dvx::sim::lsa {

// What the request asked, for people reading cpsim's output: kind, domain and user, never a
// password (only whether it came in the protected form and how long it is).
struct RequestSummary {
    std::string text;
};

// Decodes and answers one request. A changed password is kept in the database (the caller
// saves it). summary, when given, describes the decoded request.
Answer submit(AccountDatabase& db, std::uint32_t package, std::span<const std::uint8_t> buffer,
              RequestSummary* summary = nullptr);

// The package id the simulated LSA gives "Negotiate".
inline constexpr std::uint32_t negotiate_package = 0;

}  // namespace dvx::sim::lsa
