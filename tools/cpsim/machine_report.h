// What cpsim reports about the simulated machine before a scenario: the policies that steer
// the provider and the remembered Windows accounts (names only).
#pragma once
#include <cstdio>
#include <string>

namespace cpsim {

// accounts_place: where the edition keeps them ("in the registry", "on the token", ...; "" for none).
void print_policies_and_accounts(std::FILE* out, const std::string& accounts_place);

// Remembers a Windows account in the machine's single sign-on store, as a successful logon
// with "Remember this credential" would. name: "user" or "domain\user".
bool remember_account(const std::string& name, const std::string& password, std::string* error);

// The product-facing part of both (machine_report.cpp), run where the product's code is: the
// host's cpsim itself, cpsim.exe's test-only module. The report as text, one line each.
std::string policies_and_accounts_text(const std::string& accounts_place);
// Stores the account in the single sign-on store; false with *error when the product could not.
// The password's copies made here are wiped.
bool store_remembered_account(const std::string& name, const std::string& password, std::string* error);

}  // namespace cpsim
