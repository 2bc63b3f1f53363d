// The stand-in for Windows' credential protection (cred_standin.h) and the lookup that hands it
// to the module where the system lacks advapi32's functions; replaces the real lookup
// (src/platform/win32/credential_functions.cpp) in dvxcp_sim.dll. It also stands in for the
// one LSA answer Wine lacks: the id of the Negotiate package.
#include <windows.h>
#include <bcrypt.h>

#include <cstdint>
#include <cstring>
#include <cwchar>

#include "platform/win32/credential_functions.h"
#include "win32port/cred_standin.h"

namespace dvx::sim::win32port {

namespace {

constexpr int cred_unprotected = 0;
constexpr int cred_user_protection = 1;
constexpr wchar_t marker[] = L"@@D";
constexpr DWORD marker_chars = 3;
constexpr DWORD digits_per_unit = 4;
constexpr wchar_t hex_digits[] = L"0123456789ABCDEF";

std::uint64_t draw_seed() {
    std::uint64_t seed = 0;
    if (BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&seed), sizeof(seed), BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) {
        // No random source: the clock and the process still make the mask differ between runs.
        LARGE_INTEGER now{};
        QueryPerformanceCounter(&now);
        seed = static_cast<std::uint64_t>(now.QuadPart) ^ (std::uint64_t{GetCurrentProcessId()} << 32);
    }
    return seed;
}

// The mask of the unit at index i: splitmix64 of the process's seed and the index.
std::uint16_t mask(DWORD i) {
    static const std::uint64_t seed = draw_seed();
    std::uint64_t z = seed + (std::uint64_t{i} + 1) * 0x9E3779B97F4A7C15ULL;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return static_cast<std::uint16_t>(z ^ (z >> 31));
}

// Units before the terminator, looking at no more than `chars` of them.
DWORD text_units(const wchar_t* text, DWORD chars) {
    DWORD n = 0;
    while (n < chars && text[n] != L'\0') ++n;
    return n;
}

int hex_value(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

// How many password units the stand-in's form of `units` units stands for; -1 when it is not one.
long standin_units(const wchar_t* text, DWORD units) {
    if (units < marker_chars || std::memcmp(text, marker, marker_chars * sizeof(wchar_t)) != 0) return -1;
    if ((units - marker_chars) % digits_per_unit != 0) return -1;
    for (DWORD i = marker_chars; i < units; ++i)
        if (hex_value(text[i]) < 0) return -1;
    return static_cast<long>((units - marker_chars) / digits_per_unit);
}

BOOL fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

BOOL WINAPI standin_is_protected(LPWSTR text, int* protection_type) {
    if (!text || !protection_type) return fail(ERROR_INVALID_PARAMETER);
    const std::size_t length = std::wcslen(text);
    const bool is = length <= MAXDWORD && standin_units(text, static_cast<DWORD>(length)) >= 0;
    *protection_type = is ? cred_user_protection : cred_unprotected;
    return TRUE;
}

BOOL WINAPI standin_protect(BOOL, LPWSTR text, DWORD chars, LPWSTR out, DWORD* out_chars, int* protection_type) {
    if (!text || chars == 0 || !out_chars) return fail(ERROR_INVALID_PARAMETER);
    const DWORD units = text_units(text, chars);
    if (units > (MAXDWORD - marker_chars - 1) / digits_per_unit) return fail(ERROR_INVALID_PARAMETER);
    const DWORD needed = marker_chars + units * digits_per_unit + 1;
    if (!out || *out_chars < needed) {
        *out_chars = needed;
        return fail(ERROR_INSUFFICIENT_BUFFER);
    }
    std::memcpy(out, marker, marker_chars * sizeof(wchar_t));
    wchar_t* digit = out + marker_chars;
    for (DWORD i = 0; i < units; ++i) {
        const unsigned masked = static_cast<std::uint16_t>(text[i]) ^ mask(i);
        for (int shift = 12; shift >= 0; shift -= 4) *digit++ = hex_digits[(masked >> shift) & 0xF];
    }
    *digit = L'\0';
    *out_chars = needed;
    if (protection_type) *protection_type = cred_user_protection;
    return TRUE;
}

BOOL WINAPI standin_unprotect(BOOL, LPWSTR text, DWORD chars, LPWSTR out, DWORD* out_chars) {
    if (!text || chars == 0 || !out_chars) return fail(ERROR_INVALID_PARAMETER);
    const long units = standin_units(text, text_units(text, chars));
    if (units < 0) return fail(ERROR_INVALID_PARAMETER);
    const DWORD needed = static_cast<DWORD>(units) + 1;
    if (!out || *out_chars < needed) {
        *out_chars = needed;
        return fail(ERROR_INSUFFICIENT_BUFFER);
    }
    const wchar_t* digit = text + marker_chars;
    for (DWORD i = 0; i < static_cast<DWORD>(units); ++i) {
        unsigned masked = 0;
        for (DWORD d = 0; d < digits_per_unit; ++d) masked = (masked << 4) | static_cast<unsigned>(hex_value(*digit++));
        out[i] = static_cast<wchar_t>(masked ^ mask(i));
    }
    out[units] = L'\0';
    *out_chars = needed;
    return TRUE;
}

void* system_function(const char* library, const char* name) {
    HMODULE module = GetModuleHandleA(library);
    if (!module) module = LoadLibraryA(library);
    return module ? reinterpret_cast<void*>(GetProcAddress(module, name)) : nullptr;
}

void* advapi32_function(const char* name) { return system_function("advapi32.dll", name); }

// Windows gives the Negotiate package the id 0 (the first package the LSA loads), as the
// simulated LSA does; Wine's LSA has no Negotiate package and answers STATUS_UNSUCCESSFUL.
constexpr ULONG negotiate_package = 0;
constexpr char negotiate_name[] = "Negotiate";

LONG WINAPI standin_lsa_lookup(HANDLE lsa, platform::win32::LsaString* name, ULONG* package) {
    static const auto system =
        reinterpret_cast<platform::win32::LsaLookupFn>(system_function("secur32.dll", "LsaLookupAuthenticationPackage"));
    const LONG status = system ? system(lsa, name, package) : LONG(0xC000007A);
    if (status == 0 || !name || !package || !name->buffer || name->length != sizeof(negotiate_name) - 1 ||
        std::memcmp(name->buffer, negotiate_name, name->length) != 0)
        return status;
    *package = negotiate_package;
    return 0;
}

}  // namespace

extern "C" DVX_EXPORT void* DVX_STDCALL DvxSimCredential(const char* name) {
    if (!name) return nullptr;
    if (std::strcmp(name, "CredIsProtectedW") == 0) return reinterpret_cast<void*>(&standin_is_protected);
    if (std::strcmp(name, "CredProtectW") == 0) return reinterpret_cast<void*>(&standin_protect);
    if (std::strcmp(name, "CredUnprotectW") == 0) return reinterpret_cast<void*>(&standin_unprotect);
    return nullptr;
}

}  // namespace dvx::sim::win32port

namespace dvx::platform::win32 {

// advapi32's protection functions when the system has all three, else the stand-in's; the LSA's
// of secur32.dll, the lookup of the Negotiate package standing in where the system's fails.
const CredentialFunctions& credential_functions() {
    static const CredentialFunctions functions = [] {
        using namespace sim::win32port;
        CredentialFunctions f{&standin_is_protected, &standin_protect,
                              reinterpret_cast<LsaConnectFn>(system_function("secur32.dll", "LsaConnectUntrusted")),
                              &standin_lsa_lookup,
                              reinterpret_cast<LsaDeregisterFn>(system_function("secur32.dll", "LsaDeregisterLogonProcess"))};
        void* const is_protected = advapi32_function("CredIsProtectedW");
        void* const protect = advapi32_function("CredProtectW");
        if (is_protected && protect && advapi32_function("CredUnprotectW")) {
            f.is_protected = reinterpret_cast<CredIsProtectedFn>(is_protected);
            f.protect = reinterpret_cast<CredProtectFn>(protect);
        }
        return f;
    }();
    return functions;
}

}  // namespace dvx::platform::win32
