#include "lsa/account_database.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "crypto/sim_primitives.h"
#include "lsa/secret_wipe.h"
#include "util/byte_cursor.h"

namespace dvx::sim::lsa {

namespace {

// Written at the top of every save; load skips these lines because they start with '#'.
constexpr const char* file_heading =
    "# Simulated Windows accounts: A, DOMAIN\\user, flags (disabled, expired, must-change or -),\n"
    "# salt and SHA-256 of salt and UTF-16LE password, in hex. Written by cpsim.\n";

// Only ASCII a to z change, so names with other letters compare case by case.
std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

crypto::bytes_in text_bytes(const std::string& s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

std::string to_hex(const std::uint8_t* data, std::size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

// Lowercase digits only, at an exact length; to_hex writes lowercase, and uppercase in the file
// fails to load.
bool is_hex(std::string_view s, std::size_t length) {
    if (s.size() != length) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// Hashes the salt's 32 hex characters as ASCII, then each UTF-16 code unit little-endian, e.g. the
// password "A" adds the bytes 41 00. If sha256 fails, the digest is all zeros. The buffer holds
// the password, so it is cleansed afterwards.
std::string password_hash(std::string_view salt_hex, std::u16string_view password) {
    std::vector<std::uint8_t> bytes(salt_hex.size() + 2 * password.size());
    util::ByteWriter w(bytes);
    for (char c : salt_hex) w.u8(static_cast<std::uint8_t>(c));
    for (char16_t c : password) w.le16(static_cast<std::uint16_t>(c));
    crypto::Digest32 digest{};
    if (crypto::sha256(bytes, &digest) != crypto::Status::ok) digest.fill(0);
    crypto::cleanse(bytes.data(), bytes.size());
    return to_hex(digest.data(), digest.size());
}

// getline gives no trailing empty field: "a\tb\t" yields two fields, so a line ending in a tab
// fails the five-field check.
std::vector<std::string> split_tabs(const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream ss(line);
    std::string piece;
    while (std::getline(ss, piece, '\t')) fields.push_back(piece);
    return fields;
}

// "-" means no flags, and so does an empty field, which gives no pieces. Any unknown name answers
// false, and the whole line is refused.
bool parse_flags(const std::string& text, Account* a) {
    if (text == "-") return true;
    std::stringstream ss(text);
    std::string flag;
    while (std::getline(ss, flag, ',')) {
        if (flag == "disabled") a->disabled = true;
        else if (flag == "expired") a->expired = true;
        else if (flag == "must-change") a->must_change = true;
        else return false;
    }
    return true;
}

// Writes the flags back in a fixed order, or "-" when none is set, which parse_flags reads back as
// the same flags.
std::string flags_text(const Account& a) {
    std::string out;
    auto add = [&](bool on, const char* name) {
        if (!on) return;
        if (!out.empty()) out += ',';
        out += name;
    };
    add(a.disabled, "disabled");
    add(a.expired, "expired");
    add(a.must_change, "must-change");
    return out.empty() ? "-" : out;
}

}  // namespace

// Splits at the first backslash, so "a\b\c" gives domain "a" and user "b\c"; without a backslash
// the domain is empty.
void split_qualified_name(std::string_view name, std::string* domain, std::string* user) {
    const auto slash = name.find('\\');
    if (slash == std::string_view::npos) {
        domain->clear();
        *user = std::string(name);
    } else {
        *domain = std::string(name.substr(0, slash));
        *user = std::string(name.substr(slash + 1));
    }
}

// A high surrogate followed by a low one becomes one code point; a lone surrogate is encoded as a
// three-byte sequence as it stands.
std::string to_utf8(std::u16string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<std::uint32_t>(text[++i]) - 0xDC00);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The lead byte alone sets the length; continuation bytes are not checked, and a sequence cut
// short at the end uses what is there. Code points from 0x10000 up become a pair, e.g. F0 9F 98 80
// gives 0x1F600, which becomes D83D DE00.
std::u16string to_utf16(std::string_view text) {
    std::u16string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        std::uint32_t c = b;
        std::size_t n = 1;
        if (b >= 0xF0) { c = b & 0x07u; n = 4; }
        else if (b >= 0xE0) { c = b & 0x0Fu; n = 3; }
        else if (b >= 0xC0) { c = b & 0x1Fu; n = 2; }
        for (std::size_t k = 1; k < n && i + k < text.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
        i += n;
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

AccountDatabase::AccountDatabase(std::string path, std::string computer_name)
    : path_(std::move(path)), computer_name_(std::move(computer_name)) {}

// An empty path, or a file that cannot be opened, counts as an empty database and answers true.
// The line numbers in errors also count blank and comment lines.
bool AccountDatabase::load(std::string* error) {
    accounts_.clear();
    parse_failed_ = false;
    if (path_.empty()) return true;
    std::ifstream f(path_, std::ios::binary);
    if (!f) return true;
    std::string line;
    for (int number = 1; std::getline(f, line); ++number) {
        if (line.empty() || line[0] == '#') continue;
        const auto fields = split_tabs(line);
        Account a;
        const bool parsed = fields.size() == 5 && fields[0] == "A" && parse_flags(fields[2], &a) &&
                            is_hex(fields[3], 32) && is_hex(fields[4], 64);
        if (parsed) split_qualified_name(fields[1], &a.domain, &a.user);
        // One bad line empties the whole list and sets parse_failed_, so save will not overwrite a
        // file it could not read.
        if (!parsed || a.user.empty()) {
            *error = path_ + ":" + std::to_string(number) + ": not an account line (A, DOMAIN\\user, flags, salt, hash)";
            accounts_.clear();
            parse_failed_ = true;
            return false;
        }
        a.salt_hex = fields[3];
        a.hash_hex = fields[4];
        accounts_.push_back(std::move(a));
    }
    return true;
}

// Writes path.new, flushes and closes it, then renames it over path. On any failure the temporary
// file is removed and the old file is left untouched.
bool AccountDatabase::save(std::string* error) const {
    if (path_.empty()) return true;
    if (parse_failed_) {
        *error = path_ + " did not parse; it is left as it is";
        return false;
    }
    const std::string temporary = path_ + ".new";
    std::FILE* f = std::fopen(temporary.c_str(), "wb");
    if (!f) {
        *error = "cannot write " + temporary + ": " + std::strerror(errno);
        return false;
    }
    bool ok = std::fputs(file_heading, f) >= 0;
    for (const auto& a : accounts_) {
        const std::string name = a.domain.empty() ? a.user : a.domain + "\\" + a.user;
        ok = ok && std::fprintf(f, "A\t%s\t%s\t%s\t%s\n", name.c_str(), flags_text(a).c_str(), a.salt_hex.c_str(),
                                a.hash_hex.c_str()) > 0;
    }
    // fflush and fclose are written first, so they still run after a failed write.
    ok = std::fflush(f) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    // std::filesystem::rename replaces the old file on Windows too, where std::rename refuses to.
    std::error_code renamed;
    if (ok) std::filesystem::rename(temporary, path_, renamed);
    if (!ok || renamed) {
        *error = "cannot write " + path_ + ": " + (renamed ? renamed.message() : std::strerror(errno));
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

// A local domain matches only another local one. With computer name "PC": "pc" and "" match, ""
// and "." match, but "CORP" and "" do not.
bool AccountDatabase::same_domain(std::string_view a, std::string_view b) const {
    auto local = [this](std::string_view d) { return d.empty() || d == "." || upper(d) == upper(computer_name_); };
    if (local(a) || local(b)) return local(a) && local(b);
    return upper(a) == upper(b);
}

// Returns the first match. The pointer goes into accounts_, so a later push_back in put can make
// it dangle.
Account* AccountDatabase::find(std::string_view qualified_name) {
    std::string domain, user;
    split_qualified_name(qualified_name, &domain, &user);
    for (auto& a : accounts_)
        if (upper(a.user) == upper(user) && same_domain(a.domain, domain)) return &a;
    return nullptr;
}

Account* AccountDatabase::find(std::u16string_view domain, std::u16string_view user) {
    const std::string d = to_utf8(domain), u = to_utf8(user);
    return find(d.empty() ? u : d + "\\" + u);
}

// Refuses an empty user, a tab or line break anywhere in the name, and a second backslash. An
// existing account is replaced whole: its flags are cleared and it gets a new salt. added points
// into accounts_.
bool AccountDatabase::put(std::string_view qualified_name, std::u16string_view password, std::string* error,
                          Account** added) {
    std::string domain, user;
    split_qualified_name(qualified_name, &domain, &user);
    if (user.empty() || qualified_name.find_first_of("\t\r\n") != std::string_view::npos ||
        user.find('\\') != std::string::npos) {
        *error = "an account name is DOMAIN\\user or user, without tabs or line breaks (got '" +
                 std::string(qualified_name) + "')";
        return false;
    }
    Account* a = find(qualified_name);
    if (!a) {
        accounts_.push_back(Account{});
        a = &accounts_.back();
    }
    *a = Account{};
    a->domain = domain;
    a->user = user;
    set_password(*a, password);
    if (added) *added = a;
    return true;
}

// Draws a new salt each time, so the same password stored twice gives two different hashes.
void AccountDatabase::set_password(Account& a, std::u16string_view password) {
    std::uint8_t salt[16];
    if (crypto::random_bytes(salt) != crypto::Status::ok) std::memset(salt, 0x5A, sizeof salt);
    a.salt_hex = to_hex(salt, sizeof salt);
    a.hash_hex = password_hash(a.salt_hex, password);
}

// A stored hash that is not 64 characters never matches; otherwise the two hex texts are compared.
bool AccountDatabase::password_matches(const Account& a, std::u16string_view password) {
    return a.hash_hex.size() == 64 &&
           crypto::equal_in_constant_time(text_bytes(password_hash(a.salt_hex, password)), text_bytes(a.hash_hex));
}

}  // namespace dvx::sim::lsa
