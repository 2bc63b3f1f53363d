// Dynamic library port: libraries that simulators registered with the machine by name.
#include <map>

#include "platform/host/machine.h"
#include "platform/library.h"
#include "platform/process.h"

namespace dvx::platform {

namespace {
// The machine's loaded libraries by handle.
struct LibraryTable {
    // Handles map to the library name as the caller gave it, and the machine looks the symbols up
    // again by that name on each lookup.
    std::map<Handle, std::string> loaded;
    // Handles count up from here and are never reused, even after library_free.
    Handle next = 0x4000;
};

LibraryTable& table() { return host::machine().port_state<LibraryTable>(); }
std::map<Handle, std::string>& loaded() { return table().loaded; }
}  // namespace

Handle library_load(std::string_view name) {
    if (!host::machine().find_library(name)) {
        set_last_error(error_mod_not_found);
        return invalid_handle;
    }
    const Handle h = table().next++;
    loaded()[h] = std::string(name);
    return h;
}

void* library_symbol(Handle library, std::string_view name) {
    auto it = loaded().find(library);
    if (it == loaded().end()) return nullptr;
    const auto* symbols = host::machine().find_library(it->second);
    if (!symbols) return nullptr;
    // Symbol names are matched exactly, while library names match case-insensitively through the
    // machine.
    auto s = symbols->find(std::string(name));
    if (s == symbols->end()) {
        set_last_error(error_proc_not_found);
        return nullptr;
    }
    return s->second;
}

// Erasing an unknown handle does nothing.
void library_free(Handle library) { loaded().erase(library); }

}  // namespace dvx::platform
