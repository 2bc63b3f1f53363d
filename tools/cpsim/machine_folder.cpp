/*
 * Checks, reads, writes, resets and copies the folder that holds a simulated machine.
 * check_machine_folder only reads: a missing folder passes, then each known name must be a regular
 * file, then registry.txt and machine.conf are checked line by line and the account database is
 * loaded, and the first problem comes back as a message naming the file and line. read_settings
 * and write_settings turn the protected password into clear text and back, and write_settings
 * saves through write_file_atomically's temporary name and rename. copy_to_temporary gives a
 * report a private writable copy, and reset_machine_folder removes files only from a folder that
 * looks like a machine.
 */
#include "machine_folder.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "lsa/account_database.h"
#include "lsa/secret_wipe.h"
#include "options.h"
#include "platform/host/protected_password.h"
#include "system_port.h"

namespace cpsim {

namespace fs = std::filesystem;

namespace {

// The files a machine folder may hold; checking, resetting and recognising a machine all go over
// this list.
const char* const machine_files[] = {"registry.txt", "machine.conf", "accounts.txt"};

// With even set, the digit count must also be even, as for byte data: "0a1" fails. An empty string
// passes, so callers that need digits test for emptiness first.
bool is_hex_text(const std::string& s, bool even) {
    if (even && s.size() % 2 != 0) return false;
    for (char c : s)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// Digits only, not empty, and parse_number must accept the text under the limit 0xFFFFFFFF, so
// "4294967296" fails.
bool is_decimal(const std::string& s) {
    std::uint64_t n = 0;
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos && parse_number(s, 0xFFFFFFFFu, &n);
}

// Every '%' needs two hexadecimal digits after it: "a%2Fb" passes, while "a%2" (i + 2 reaches the
// size) and "%zz" fail.
bool has_valid_escapes(const std::string& s) {
    for (std::size_t i = 0; i < s.size(); ++i)
        if (s[i] == '%' && (i + 2 >= s.size() || !std::isxdigit(static_cast<unsigned char>(s[i + 1])) ||
                            !std::isxdigit(static_cast<unsigned char>(s[i + 2]))))
            return false;
    return true;
}

std::vector<std::string> split(const std::string& line, char c) {
    std::vector<std::string> out;
    std::string piece;
    std::stringstream ss(line);
    while (std::getline(ss, piece, c)) out.push_back(piece);
    // getline yields no field after a trailing separator, so one is added: "V\tname\t4\t" gives
    // four fields with empty data rather than three. An empty line gives no fields and is rejected
    // by the caller.
    if (!line.empty() && line.back() == c) out.emplace_back();
    return out;
}

// The registry file as the simulated machine writes it: key lines (K, root in hex, volatile
// 0/1, escaped path) each followed by their value lines (V, escaped name, type, data in hex).
std::string check_registry_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    // A file that cannot be opened counts as absent and passes.
    if (!f) return {};
    std::string line;
    // Value lines belong to the last key line seen, so a value line before any key is an error.
    bool in_key = false;
    for (int number = 1; std::getline(f, line); ++number) {
        const auto fields = split(line, '\t');
        const std::string where = path + ":" + std::to_string(number) + ": ";
        if (fields.size() == 4 && fields[0] == "K") {
            // The root is one to eight hexadecimal digits, so it fits in 32 bits.
            if (fields[1].empty() || fields[1].size() > 8 || !is_hex_text(fields[1], false))
                return where + "the root '" + fields[1] + "' is not a hexadecimal number";
            if (fields[2] != "0" && fields[2] != "1") return where + "the volatile flag is not 0 or 1";
            if (fields[3].empty() || !has_valid_escapes(fields[3])) return where + "the key path does not parse";
            in_key = true;
        } else if ((fields.size() == 4 || fields.size() == 3) && fields[0] == "V") {
            if (!in_key) return where + "a value line before any key line";
            if (!has_valid_escapes(fields[1])) return where + "the value name does not parse";
            if (!is_decimal(fields[2])) return where + "the type '" + fields[2] + "' is not a number";
            if (fields.size() == 4 && !is_hex_text(fields[3], true))
                return where + "the data is not an even run of hexadecimal digits";
        } else {
            return where + "neither a key line (K) nor a value line (V)";
        }
    }
    return {};
}

// Blank and '#' lines are skipped, the password must unprotect to non-empty text, an empty session
// is allowed, and every other key goes to check_setting.
std::string check_settings_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return {};
    std::string line;
    for (int number = 1; std::getline(f, line); ++number) {
        const std::string where = path + ":" + std::to_string(number) + ": ";
        if (line.empty() || line[0] == '#') continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos) return where + "not a NAME=VALUE line";
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "password") {
            auto clear = dvx::host::unprotect_password(std::u16string(value.begin(), value.end()));
            if (!clear) return where + "the password is not in the protected form";
            // A line cut just after the marker would otherwise pass for an empty pre-boot password.
            const bool empty = clear->empty();
            // The clear text is wiped before either return, so a failed check does not leave it in
            // memory.
            dvx::sim::lsa::wipe(*clear);
            if (empty) return where + "the protected password is empty";
            continue;
        }
        if (key == "session" && value.empty()) continue;
        const std::string problem = check_setting(key, value);
        if (!problem.empty()) return where + problem;
    }
    return {};
}

// Whether files can be created in dir: tried, since permissions alone do not say (root, ACLs,
// read-only mounts).
std::string check_writable(const std::string& dir) {
    // The process id in the name keeps two processes probing the same folder from colliding.
    const std::string probe = dir + "/.cpsim-probe-" + std::to_string(::getpid());
    std::FILE* f = std::fopen(probe.c_str(), "wb");
    if (!f) return "cannot write in " + dir + ": " + std::strerror(errno);
    std::fclose(f);
    std::remove(probe.c_str());
    return {};
}

}  // namespace

std::string check_machine_folder(const std::string& folder) {
    std::error_code ec;
    const fs::file_status st = fs::status(folder, ec);
    // A status error leaves the status as not existing, and the folder is then treated as missing.
    if (fs::exists(st) && !fs::is_directory(st)) return folder + " is not a folder";
    if (!fs::exists(st)) return {};
    for (const char* name : machine_files) {
        const std::string path = folder + "/" + name;
        // Kinds are checked before any file is opened, so a folder named registry.txt is reported
        // as not a file instead of failing as an unreadable registry.
        if (fs::exists(path, ec) && !fs::is_regular_file(path, ec)) return path + " is not a file";
    }
    if (std::string e = check_registry_file(folder + "/registry.txt"); !e.empty()) return e;
    if (std::string e = check_settings_file(folder + "/machine.conf"); !e.empty()) return e;
    dvx::sim::lsa::AccountDatabase accounts(folder + "/accounts.txt");
    std::string error;
    if (!accounts.load(&error)) return error;
    return {};
}

std::string check_machine_folder_writable(const std::string& folder) {
    std::error_code ec;
    if (!fs::exists(folder, ec)) {
        // Climbs to the nearest existing ancestor, where the missing levels would be created: for
        // /tmp/a/b with only /tmp present, /tmp is probed.
        fs::path parent = fs::absolute(fs::path(folder), ec).parent_path();
        while (!parent.empty() && !fs::exists(parent, ec)) parent = parent.parent_path();
        if (!fs::is_directory(parent, ec)) return "cannot create the machine folder " + folder;
        return check_writable(parent.string());
    }
    if (std::string e = check_writable(folder); !e.empty()) return e;
    // A writable folder can hold a subfolder that is not writable, so c is probed too where it
    // exists.
    if (fs::is_directory(folder + "/c", ec))
        if (std::string e = check_writable(folder + "/c"); !e.empty()) return e;
    return {};
}

// A missing machine.conf leaves the map empty and returns "". Unlike check_settings_file, lines
// without '=' are skipped silently. The password is kept in the map as clear UTF-8, and the caller
// has to wipe it.
std::string read_settings(const std::string& folder, Settings* settings) {
    settings->clear();
    std::ifstream f(folder + "/machine.conf", std::ios::binary);
    std::string line;
    while (std::getline(f, line)) {
        const auto eq = line.find('=');
        if (line.empty() || line[0] == '#' || eq == std::string::npos) continue;
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "password") {
            auto clear = dvx::host::unprotect_password(std::u16string(value.begin(), value.end()));
            if (!clear) return folder + "/machine.conf: the password is not in the protected form";
            value = dvx::sim::lsa::to_utf8(*clear);
            dvx::sim::lsa::wipe(*clear);
        }
        (*settings)[key] = value;
    }
    return {};
}

std::string write_settings(const std::string& folder, const Settings& settings) {
    // The header starts with '#', so read_settings and check_settings_file skip it.
    std::string text = "# The simulated machine, written by cpsim (change it with `cpsim machine set`).\n";
    for (const auto& [key, value] : settings) {
        if (key == "password") {
            std::u16string wide = dvx::sim::lsa::to_utf16(value);
            const std::u16string shielded = dvx::host::protect_password(wide);
            dvx::sim::lsa::wipe(wide);
            text.append(key).append("=").append(shielded.begin(), shielded.end()).append("\n");
        } else {
            text.append(key).append("=").append(value).append("\n");
        }
    }
    std::string e = write_file_atomically(folder + "/machine.conf", text);
    dvx::sim::lsa::wipe(text);
    return e;
}

std::string write_file_atomically(const std::string& path, const std::string& text) {
    // A name of this process's own: two writers never share one.
    const std::string temporary = path + ".new-" + std::to_string(::getpid());
    std::FILE* f = std::fopen(temporary.c_str(), "wb");
    if (!f) return "cannot write " + temporary + ": " + std::strerror(errno);
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = std::fflush(f) == 0 && ok;
    ok = flush_to_disk(f) && ok;
    // errno is saved before fclose, so a close that succeeds does not overwrite the reason an
    // earlier step failed. ok gathers every step so that fclose always runs.
    const int saved = errno;
    ok = std::fclose(f) == 0 && ok;
    // std::filesystem::rename replaces the old file on Windows too, where std::rename refuses to.
    std::error_code renamed;
    if (ok) fs::rename(temporary, path, renamed);
    // On any failure the temporary file is removed, and the old file at path is left as it was.
    if (!ok || renamed) {
        const std::string reason = renamed ? renamed.message() : std::strerror(saved);
        std::remove(temporary.c_str());
        return "cannot write " + path + ": " + reason;
    }
    return {};
}

std::string reset_machine_folder(const std::string& folder) {
    std::error_code ec;
    if (!fs::exists(folder, ec)) return {};
    // A folder counts as a machine if c/windows exists or any of the machine files does. Otherwise
    // nothing is removed, so a mistyped --machine path cannot lose unrelated files.
    bool is_machine = fs::is_directory(folder + "/c/windows", ec);
    for (const char* name : machine_files) is_machine = is_machine || fs::exists(folder + "/" + name, ec);
    if (!is_machine) return folder + " holds no simulated machine; nothing removed";
    for (const char* name : machine_files) fs::remove(folder + "/" + name, ec);
    fs::remove_all(folder + "/c", ec);
    if (ec) return "cannot remove the machine's files from " + folder + ": " + ec.message();
    return {};
}

namespace {

// Copies what the folder from holds into the existing folder to. The copy is the report's machine,
// which writes in it: its folders are made anew and its files made writable, whatever the
// original's permissions (a read-only machine folder). A symbolic link is copied as the link,
// never followed: what it leads to (a system folder, the folder itself) is not the machine's.
// Anything else (a FIFO, a socket, a device) is no part of a machine and is left out, and so is
// the lock of the run that holds the folder (Windows lets nobody else read it while it is held).
bool copy_tree(const fs::path& from, const fs::path& to, std::error_code& ec, bool top = true) {
    // increment(ec) stops the walk with ec set on an unreadable entry instead of throwing.
    for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
        // The lock is skipped only at the top level: a file of the same name deeper down is
        // copied.
        if (top && it->path().filename() == machine_lock_name) continue;
        const fs::path target = to / it->path().filename();
        // symlink_status classifies a link as a link, not as what it points to.
        const fs::file_status st = it->symlink_status(ec);
        if (ec) return false;
        if (fs::is_symlink(st)) {
            fs::copy_symlink(it->path(), target, ec);
        } else if (fs::is_directory(st)) {
            if (fs::create_directory(target, ec)) copy_tree(it->path(), target, ec, false);
        } else if (fs::is_regular_file(st)) {
            if (fs::copy_file(it->path(), target, ec))
                fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, ec);
        }
        // This also catches an error the recursive call left in ec, since its return value is not
        // used.
        if (ec) return false;
    }
    return !ec;
}

}  // namespace

std::string copy_to_temporary(const std::string& folder) {
    const std::string copy = make_temporary_folder("cpsim-report-");
    // "" both when no temporary folder could be made and when copying failed, and the partial copy
    // is removed in the second case. A source folder that does not exist yields an empty copy.
    if (copy.empty()) return {};
    std::error_code ec;
    if (fs::exists(folder, ec) && !copy_tree(folder, copy, ec)) {
        fs::remove_all(copy, ec);
        return {};
    }
    return copy;
}

}  // namespace cpsim
