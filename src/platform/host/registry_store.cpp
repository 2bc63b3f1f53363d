/*
 * Keeps the simulated registry as a tree of keys under two roots, with values in each key, and
 * saves it as a tab-separated text file. Key and value names are looked up upper-cased, while the
 * original spelling is kept for saving. save writes a "K" line per key, parents before children,
 * each followed by "V" lines for its values. load replays those lines through create, so reload
 * rebuilds the tree from the last saved file. Writers here and in the registry port save after
 * each change and reload on a failed save, so a change that cannot be written is dropped again.
 */
#include "platform/host/registry_store.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/registry.h"

namespace dvx::host {

namespace {

// Control characters, '%' and bytes from 0x7F up become %XX, so tabs and newlines inside a name
// cannot break the fields or lines of the file.
std::string escape(std::string_view s) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == '%' || c >= 0x7F) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string unescape(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Example: "a%09b" becomes 'a', a tab, 'b'. A '%' without two characters after it is
        // copied as is.
        if (s[i] == '%' && i + 2 < s.size()) {
            out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::string hex_bytes(const std::vector<std::uint8_t>& d) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (auto b : d) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

std::vector<std::uint8_t> from_hex(std::string_view s) {
    std::vector<std::uint8_t> out;
    // An odd trailing digit is ignored.
    for (std::size_t i = 0; i + 1 < s.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(s.substr(i, 2)), nullptr, 16)));
    return out;
}

void save_key(std::ostream& os, std::uint32_t root, const std::string& path, const Machine::Registry::Key& k) {
    // The root in hex, the volatile flag as 0 or 1, then the escaped path relative to the root.
    os << "K\t" << std::hex << root << std::dec << '\t' << (k.is_volatile ? 1 : 0) << '\t' << escape(path) << '\n';
    for (const auto& [u, v] : k.values)
        os << "V\t" << escape(v.name) << '\t' << v.type << '\t' << hex_bytes(v.data) << '\n';
    // Children are written after their parent, so load can create each key by its full path below
    // keys it has already made.
    for (const auto& [u, sub] : k.subkeys) save_key(os, root, path.empty() ? sub->name : path + "\\" + sub->name, *sub);
}

void drop_volatile_below(Machine::Registry::Key& k) {
    for (auto it = k.subkeys.begin(); it != k.subkeys.end();) {
        // A volatile key is dropped with its whole subtree; create keeps non-volatile keys out
        // from under volatile ones.
        if (it->second->is_volatile) {
            it = k.subkeys.erase(it);
        } else {
            drop_volatile_below(*it->second);
            ++it;
        }
    }
}

}  // namespace

std::vector<std::string> split_key_path(std::string_view path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('\\', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) parts.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

Machine::Registry::Registry(std::string f) : file(std::move(f)) { reload(); }

Machine::Registry::~Registry() = default;

Machine::Registry::Key* Machine::Registry::find(std::uint32_t root, std::string_view path) {
    auto r = roots.find(root);
    if (r == roots.end()) return nullptr;
    Key* k = &r->second;
    for (const auto& part : split_key_path(path)) {
        auto it = k->subkeys.find(Machine::upper(part));
        if (it == k->subkeys.end()) return nullptr;
        k = it->second.get();
    }
    return k;
}

Machine::Registry::Key* Machine::Registry::create(std::uint32_t root, std::string_view path, bool is_volatile,
                                                  bool* created, std::uint32_t* error) {
    *created = false;
    *error = 0;
    auto r = roots.find(root);
    if (r == roots.end()) {
        *error = platform::error_invalid_handle;
        return nullptr;
    }
    Key* k = &r->second;
    for (const auto& part : split_key_path(path)) {
        // operator[] inserts an empty slot, which is why the failing branch erases it again.
        auto& slot = k->subkeys[Machine::upper(part)];
        if (!slot) {
            // A key below a volatile key must itself be volatile (ERROR_CHILD_MUST_BE_VOLATILE).
            if (k->is_volatile && !is_volatile) {
                k->subkeys.erase(Machine::upper(part));
                *error = 1021;
                return nullptr;
            }
            slot = std::make_unique<Key>();
            slot->name = part;
            // An existing key keeps its own volatility; only new keys take is_volatile. *created
            // ends up reporting only the last part.
            slot->is_volatile = is_volatile;
            *created = true;
        } else {
            *created = false;
        }
        k = slot.get();
    }
    return k;
}

bool Machine::Registry::remove_key(std::uint32_t root, std::string_view path) {
    auto parts = split_key_path(path);
    // A root cannot be removed.
    if (parts.empty()) return false;
    const std::string last = Machine::upper(parts.back());
    parts.pop_back();
    std::string parent;
    // Rejoining the parts also drops empty pieces from the path.
    for (const auto& p : parts) parent += (parent.empty() ? "" : "\\") + p;
    Key* k = find(root, parent);
    return k && k->subkeys.erase(last) > 0;
}

void Machine::Registry::drop_volatile() {
    for (auto& [root, k] : roots) drop_volatile_below(k);
}

namespace {

// The Windows error a failed file write stands for.
std::uint32_t windows_error_of(int e) {
    switch (e) {
    case ENOSPC:
    case EDQUOT: return 112;  // ERROR_DISK_FULL
    case EACCES:
    case EPERM:
    case EROFS: return platform::error_access_denied;
    default: return 29;  // ERROR_WRITE_FAULT
    }
}

}  // namespace

std::uint32_t Machine::Registry::save() const {
    // A registry without a file has nothing to write and reports success.
    if (file.empty()) return 0;
    std::ostringstream text;
    for (const auto& [root, k] : roots)
        for (const auto& [u, sub] : k.subkeys) save_key(text, root, sub->name, *sub);
    const std::string body = text.str();
    // Write a new file and rename it over the old one, so that a failed write (a full disk, a
    // read-only folder) leaves the registry as it was last saved.
    const std::string tmp = file + ".new";
    errno = 0;
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) return windows_error_of(errno);
    bool ok = std::fwrite(body.data(), 1, body.size(), f) == body.size();
    ok = std::fflush(f) == 0 && ok;
    // errno is taken before fclose, which may change it; when the write itself set no error, the
    // error from fclose or rename is used.
    const int write_errno = errno;
    ok = std::fclose(f) == 0 && ok;
    if (ok && std::rename(tmp.c_str(), file.c_str()) == 0) return 0;
    const std::uint32_t error = windows_error_of(write_errno ? write_errno : errno);
    // The partial new file is removed, and the old file stays untouched.
    std::remove(tmp.c_str());
    return error;
}

void Machine::Registry::reload() {
    roots.clear();
    // Both roots always exist, even when the file is missing or empty.
    roots[platform::hkey_local_machine];
    roots[platform::hkey_current_user];
    if (!file.empty()) load();
}

void Machine::Registry::load() {
    std::ifstream is(file);
    std::string line;
    Key* current = nullptr;
    while (std::getline(is, line)) {
        std::vector<std::string> f;
        std::stringstream ss(line);
        std::string piece;
        while (std::getline(ss, piece, '\t')) f.push_back(piece);
        // Lines with too few fields are ignored, and so are V lines before any K line.
        if (f.size() >= 4 && f[0] == "K") {
            bool created;
            std::uint32_t error;
            const auto root = static_cast<std::uint32_t>(std::stoul(f[1], nullptr, 16));
            // If create fails, current becomes null and that key's V lines are skipped.
            current = create(root, unescape(f[3]), f[2] == "1", &created, &error);
            // Set again because create leaves the flag of an already existing key unchanged.
            if (current) current->is_volatile = f[2] == "1";
        } else if (f.size() >= 3 && f[0] == "V" && current) {
            Value v;
            v.name = unescape(f[1]);
            v.type = static_cast<std::uint32_t>(std::stoul(f[2]));
            if (f.size() >= 4) v.data = from_hex(f[3]);
            current->values[Machine::upper(v.name)] = std::move(v);
        }
    }
}

bool Machine::Registry::get(std::uint32_t root, std::string_view path, std::string_view name, Value* out) {
    Key* k = find(root, path);
    if (!k) return false;
    auto it = k->values.find(Machine::upper(name));
    if (it == k->values.end()) return false;
    *out = it->second;
    return true;
}

std::uint32_t Machine::Registry::set(std::uint32_t root, std::string_view path, std::string_view name,
                                     std::uint32_t type, std::vector<std::uint8_t> data) {
    bool created;
    std::uint32_t error;
    // Keys made here are never volatile, so setting a value below a volatile key fails with 1021.
    Key* k = create(root, path, false, &created, &error);
    if (!k) return error;
    Value v{std::string(name), type, std::move(data)};
    k->values[Machine::upper(name)] = std::move(v);
    error = save();
    // A failed save drops this change, along with any other unsaved one, by rereading the file.
    if (error) reload();
    return error;
}

std::uint32_t Machine::Registry::set_dword(std::uint32_t root, std::string_view path, std::string_view name,
                                           std::uint32_t v) {
    // Little-endian: 0x12345678 is stored as 78 56 34 12.
    return set(root, path, name, platform::reg_dword,
        {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
         static_cast<std::uint8_t>(v >> 24)});
}

std::uint32_t Machine::Registry::set_string(std::uint32_t root, std::string_view path, std::string_view name,
                                            std::string_view v) {
    // The bytes plus one terminating zero, so "ab" is stored as 3 bytes.
    std::vector<std::uint8_t> d(v.begin(), v.end());
    d.push_back(0);
    return set(root, path, name, platform::reg_sz, std::move(d));
}

}  // namespace dvx::host
