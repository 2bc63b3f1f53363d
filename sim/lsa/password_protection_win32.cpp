// CredProtectW's protection undone with CredUnprotectW, both found at run time. Where the system
// lacks them (Wine), the test-only module protects with its stand-in (sim/win32port/cred_standin.h),
// which the module loaded in this process hands out through its DvxSimCredential export; the
// same rule picks the family here as there: advapi32's when it has all three functions.
// With neither, nothing was protected, and every text is taken as it is.
#include <windows.h>
#include <tlhelp32.h>

#include "lsa/password_protection.h"
#include "lsa/secret_wipe.h"
#include "win32port/cred_standin.h"

namespace dvx::sim::lsa {

namespace {

using CredIsProtectedFn = BOOL(WINAPI*)(LPWSTR text, int* protection_type);
using CredUnprotectFn = BOOL(WINAPI*)(BOOL as_self, LPWSTR text, DWORD chars, LPWSTR out, DWORD* out_chars);
constexpr int cred_unprotected = 0;

void* advapi32_function(const char* name) {
    HMODULE module = GetModuleHandleA("advapi32.dll");
    if (!module) module = LoadLibraryA("advapi32.dll");
    return module ? reinterpret_cast<void*>(GetProcAddress(module, name)) : nullptr;
}

bool advapi32_protects() {
    static const bool all = advapi32_function("CredIsProtectedW") && advapi32_function("CredProtectW") &&
                            advapi32_function("CredUnprotectW");
    return all;
}

// The stand-in's function of that name from the module loaded in this process that exports it;
// asked at each call, as cpsim loads and frees modules.
void* standin_function(const char* name) {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return nullptr;
    void* found = nullptr;
    MODULEENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Module32FirstW(snapshot, &entry); more && !found; more = Module32NextW(snapshot, &entry)) {
        const auto lookup = reinterpret_cast<win32port::CredentialLookup>(
            reinterpret_cast<void*>(GetProcAddress(entry.hModule, win32port::credential_export)));
        if (lookup) found = lookup(name);
    }
    CloseHandle(snapshot);
    return found;
}

template <class Fn>
Fn resolve(const char* name) {
    return reinterpret_cast<Fn>(advapi32_protects() ? advapi32_function(name) : standin_function(name));
}

}  // namespace

bool is_protected_password(std::u16string_view text) {
    const auto fn = resolve<CredIsProtectedFn>("CredIsProtectedW");
    if (!fn || text.empty()) return false;
    std::u16string copy(text);
    int type = cred_unprotected;
    const bool is = fn(reinterpret_cast<LPWSTR>(copy.data()), &type) && type != cred_unprotected;
    wipe(copy);
    return is;
}

std::optional<std::u16string> unprotect_password(std::u16string_view text) {
    const auto fn = resolve<CredUnprotectFn>("CredUnprotectW");
    if (!fn || !is_protected_password(text)) return std::nullopt;
    std::u16string in(text);
    std::u16string out(text.size() + 1, u'\0');  // the clear text is never longer than its protected form
    DWORD chars = static_cast<DWORD>(out.size());
    const BOOL ok = fn(FALSE, reinterpret_cast<LPWSTR>(in.data()), static_cast<DWORD>(in.size() + 1),
                       reinterpret_cast<LPWSTR>(out.data()), &chars);
    wipe(in);
    if (!ok) {
        wipe(out);
        return std::nullopt;
    }
    // chars counts the terminating zero.
    out.resize(chars > 0 && chars <= out.size() && out[chars - 1] == u'\0' ? chars - 1 : out.find(u'\0'));
    return out;
}

}  // namespace dvx::sim::lsa
