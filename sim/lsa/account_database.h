// The simulated Windows account database: accounts with a salted SHA-256 of their password (the
// password itself is never kept) and the states Windows knows (disabled, password expired,
// must change at next logon). Kept in the machine folder as accounts.txt; written atomically
// (a new file, then a rename), and a file that did not parse is never written over.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dvx::sim::lsa {

struct Account {
    std::string domain;  // empty: an account of this computer
    std::string user;
    bool disabled = false;
    bool expired = false;      // the password has expired
    bool must_change = false;  // must change the password at the next logon
    std::string salt_hex;
    std::string hash_hex;
};

class AccountDatabase {
public:
    // A database kept in path (empty: in memory only). computer_name: the domain name that
    // means "this computer", like an empty domain or ".".
    explicit AccountDatabase(std::string path = {}, std::string computer_name = "DVX-PC");

    // Reads the file; a missing file is an empty database. False with "file:line: what" in
    // *error when a line does not parse; the database then refuses to save.
    bool load(std::string* error);
    // Writes the file atomically; false with the reason in *error.
    bool save(std::string* error) const;

    // The account domain\user (case-insensitive; a local domain matches any local spelling).
    Account* find(std::u16string_view domain, std::u16string_view user);
    Account* find(std::string_view qualified_name);
    // Adds or replaces an account; false for an empty user name or one with a tab or newline.
    bool put(std::string_view qualified_name, std::u16string_view password, std::string* error, Account** added);
    static void set_password(Account& a, std::u16string_view password);
    static bool password_matches(const Account& a, std::u16string_view password);

    const std::vector<Account>& accounts() const { return accounts_; }
    const std::string& path() const { return path_; }

private:
    bool same_domain(std::string_view a, std::string_view b) const;
    std::string path_;
    std::string computer_name_;
    std::vector<Account> accounts_;
    bool parse_failed_ = false;
};

// "DOMAIN\user" split at the first backslash; no backslash: a local account.
void split_qualified_name(std::string_view name, std::string* domain, std::string* user);
std::string to_utf8(std::u16string_view text);
std::u16string to_utf16(std::string_view text);

}  // namespace dvx::sim::lsa
