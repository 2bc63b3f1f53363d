// The exported registry functions: thin C entry points over the registry access functions.
// No exception leaves them: a failed allocation below becomes ERROR_NOT_ENOUGH_MEMORY.
#include "util/registry_exports.h"

#include "platform/types.h"
#include "util/registry.h"

namespace {

// Catches every exception, not only allocation failures, and returns error_not_enough_memory for
// each, so nothing is thrown across the C boundary.
template <class F>
std::uint32_t guarded(F f) noexcept {
    try {
        return f();
    } catch (...) {
        return dvx::platform::error_not_enough_memory;
    }
}

}  // namespace

extern "C" {

// size is passed by value, so the stored size and the type are not reported back.
DVX_EXPORT std::uint32_t DVX_CDECL RegQueryEntryValue(std::uint32_t root, const char* key, const char* name,
                                                      void* buffer, std::uint32_t size) {
    return guarded([&] { return dvx::util::reg_query_entry_value(root, key, name, buffer, size); });
}

// Tells the installed read observer before reading. *size is the capacity on the way in and the
// bytes stored or needed on the way out, and type may be null.
DVX_EXPORT std::uint32_t DVX_CDECL RegQueryEntryValueAndType(std::uint32_t root, const char* key, const char* name,
                                                             void* buffer, std::uint32_t* size,
                                                             std::uint32_t* type) {
    return guarded([&] { return dvx::util::reg_query_entry_value_and_type(root, key, name, buffer, size, type); });
}

// Does the same read as RegQueryEntryValueAndType with a null type, so the read observer is told
// here too.
DVX_EXPORT std::uint32_t DVX_CDECL _RegQueryEntryValue(std::uint32_t root, const char* key, const char* name,
                                                       void* buffer, std::uint32_t* size) {
    return guarded([&] { return dvx::util::reg_query_entry_value_size(root, key, name, buffer, size); });
}

// Creates any missing keys on the path; the result is also stored as the thread's last error.
DVX_EXPORT std::uint32_t DVX_CDECL RegSetEntryValue(std::uint32_t root, const char* key, const char* name,
                                                    std::uint32_t type, const void* data, std::uint32_t size) {
    return guarded([&] { return dvx::util::reg_set_entry_value(root, key, name, type, data, size); });
}
}
