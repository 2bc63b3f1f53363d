// Process port: ids, last error, module path, machine facts, environment expansion, version
// resources and interlocked counters.
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "platform/process.h"
#include "platform/win32/win32_handles.h"

// After <windows.h>, on which it builds.
#include <winver.h>

namespace dvx::platform {

using win32::z;

std::uint32_t current_process_id() { return GetCurrentProcessId(); }
std::uint32_t current_thread_id() { return GetCurrentThreadId(); }
std::uint32_t last_error() { return GetLastError(); }
void set_last_error(std::uint32_t code) { SetLastError(code); }

std::string module_file_name(Handle module) {
    char path[MAX_PATH + 1] = {};
    // GetModuleFileNameA is told the size is MAX_PATH, so a longer path is cut there; the extra
    // byte keeps path terminated and n is clamped so the string never reads past what was written.
    const DWORD n = GetModuleFileNameA(win32::to_module(module), path, MAX_PATH);
    return std::string(path, n < MAX_PATH ? n : MAX_PATH);
}

std::string computer_name() {
    char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    // n starts as the whole buffer size including the terminator; on success GetComputerNameA sets
    // it to the length without the terminator, and a failure gives an empty string.
    DWORD n = sizeof(name);
    return GetComputerNameA(name, &n) ? std::string(name, n) : std::string();
}

std::string system_directory() {
    char dir[MAX_PATH + 1] = {};
    // GetSystemDirectoryA returns the length on success, the size needed when the buffer is too
    // small, and 0 on failure; only a value below the buffer size is taken, so a too-small buffer
    // gives an empty string.
    const UINT n = GetSystemDirectoryA(dir, sizeof(dir));
    return n < sizeof(dir) ? std::string(dir, n) : std::string();
}

std::uint16_t system_default_language_id() { return GetSystemDefaultLangID(); }
std::uint16_t user_default_language_id() { return GetUserDefaultLangID(); }

std::string expand_environment(std::string_view text) {
    const std::string source = z(text);
    // The first call only measures, counting the terminator; if it fails the text comes back
    // unexpanded, as it does for any failure below.
    const DWORD needed = ExpandEnvironmentStringsA(source.c_str(), nullptr, 0);
    if (needed == 0) return source;
    std::string out(needed, '\0');
    const DWORD n = ExpandEnvironmentStringsA(source.c_str(), out.data(), needed);
    // A result above needed means the buffer was too small for the expansion, so out would be
    // incomplete.
    if (n == 0 || n > needed) return source;
    // The reported size includes the terminator, so out is cut at its first NUL: an expansion of 5
    // characters gives needed 6, then a resize to 5.
    out.resize(std::strlen(out.c_str()));
    return out;
}

namespace {

// The whole version resource of a file; empty when it has none.
std::vector<std::uint8_t> version_block(std::string_view path) {
    const std::string file = z(path);
    DWORD ignored = 0;
    // A size of 0 means the file has no version resource or could not be read; the last error is
    // left as the call set it.
    const DWORD size = GetFileVersionInfoSizeA(file.c_str(), &ignored);
    if (size == 0) return {};
    // A failed allocation gives the same empty block as a missing resource, with
    // ERROR_NOT_ENOUGH_MEMORY as the last error.
    try {
        std::vector<std::uint8_t> block(size);
        if (!GetFileVersionInfoA(file.c_str(), 0, size, block.data())) return {};
        return block;
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return {};
    }
}

}  // namespace

bool read_fixed_version(std::string_view path, FixedVersion* out) {
    std::vector<std::uint8_t> block = version_block(path);
    if (block.empty()) return false;
    void* value = nullptr;
    UINT length = 0;
    char root[] = "\\";
    // The query for the root gives the fixed file information; the length check keeps the field
    // reads inside what VerQueryValueA returned.
    if (!VerQueryValueA(block.data(), root, &value, &length) || !value || length < sizeof(VS_FIXEDFILEINFO)) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return false;
    }
    // value points into block, so every field is copied into *out before block goes out of scope.
    const auto* f = static_cast<const VS_FIXEDFILEINFO*>(value);
    *out = FixedVersion{f->dwSignature,        f->dwStrucVersion,     f->dwFileVersionMS, f->dwFileVersionLS,
                        f->dwProductVersionMS, f->dwProductVersionLS, f->dwFileFlagsMask, f->dwFileFlags,
                        f->dwFileOS,           f->dwFileType,         f->dwFileSubtype,   f->dwFileDateMS,
                        f->dwFileDateLS};
    return true;
}

bool read_version_string(std::string_view path, std::uint16_t language, std::uint16_t code_page, std::string_view name,
                         std::string* out) {
    std::vector<std::uint8_t> block = version_block(path);
    if (block.empty()) return false;
    char query[128];
    // Capping the name at 64 keeps the query within its 128 bytes: 16 for the prefix, 8 hex
    // digits, the separator, the name and the terminator come to at most 90.
    if (name.size() > 64) return false;
    std::snprintf(query, sizeof(query), "\\StringFileInfo\\%04X%04X\\%s", static_cast<unsigned>(language),
                  static_cast<unsigned>(code_page), z(name).c_str());
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(block.data(), query, &value, &length) || !value) return false;
    // strnlen stops at the first NUL inside the reported length, so the terminator is not copied
    // and nothing past the returned value is read.
    const char* text = static_cast<const char*>(value);
    *out = std::string(text, strnlen(text, length));
    return true;
}

// The interlocked wrappers below reinterpret int32 pointers as LONG pointers, which is sound only
// while the two sizes match.
static_assert(sizeof(LONG) == sizeof(std::int32_t));

void disable_thread_library_calls(Handle module) { DisableThreadLibraryCalls(win32::to_module(module)); }

std::int32_t interlocked_increment(volatile std::int32_t* value) {
    return InterlockedIncrement(reinterpret_cast<volatile LONG*>(value));
}
std::int32_t interlocked_decrement(volatile std::int32_t* value) {
    return InterlockedDecrement(reinterpret_cast<volatile LONG*>(value));
}
// Returns the value held before the call; exchange is stored only when that value equaled
// comparand. The increment and decrement above return the new value.
std::int32_t interlocked_compare_exchange(volatile std::int32_t* value, std::int32_t exchange, std::int32_t comparand) {
    return InterlockedCompareExchange(reinterpret_cast<volatile LONG*>(value), exchange, comparand);
}

}  // namespace dvx::platform
