// The simulated registry: a tree of keys per root, values with types, volatile keys, and an
// optional text file that keeps it between runs.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/machine.h"

namespace dvx::host {

struct Machine::Registry {
    struct Value {
        std::string name;  // as written
        std::uint32_t type = 0;
        std::vector<std::uint8_t> data;
    };
    struct Key {
        std::string name;
        bool is_volatile = false;
        std::map<std::string, Value> values;                 // by upper-case name
        std::map<std::string, std::unique_ptr<Key>> subkeys;  // by upper-case name
    };

    explicit Registry(std::string file);
    ~Registry();

    // Finds the key at root\path, or nullptr. create: make missing keys (volatile as asked).
    Key* find(std::uint32_t root, std::string_view path);
    Key* create(std::uint32_t root, std::string_view path, bool is_volatile, bool* created, std::uint32_t* error);
    bool remove_key(std::uint32_t root, std::string_view path);

    void drop_volatile();
    // Writes the file (when there is one): 0, or the Windows error of the failed write
    // (ERROR_DISK_FULL, ERROR_ACCESS_DENIED, ERROR_WRITE_FAULT); the old file is then kept.
    std::uint32_t save() const;
    void load();
    // Forgets what is in memory and reads the file again: undoes a change whose save failed.
    void reload();

    // Convenience for tests and cpsim; the setters answer as save() does and change nothing
    // when the file cannot be written.
    bool get(std::uint32_t root, std::string_view path, std::string_view name, Value* out);
    std::uint32_t set(std::uint32_t root, std::string_view path, std::string_view name, std::uint32_t type,
                      std::vector<std::uint8_t> data);
    std::uint32_t set_dword(std::uint32_t root, std::string_view path, std::string_view name, std::uint32_t v);
    std::uint32_t set_string(std::uint32_t root, std::string_view path, std::string_view name, std::string_view v);
    bool key_exists(std::uint32_t root, std::string_view path) { return find(root, path) != nullptr; }

    std::string file;
    std::map<std::uint32_t, Key> roots;
};

std::vector<std::string> split_key_path(std::string_view path);

}  // namespace dvx::host
