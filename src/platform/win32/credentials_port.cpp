// Credential protection and LSA on Windows. Every function is resolved at run time: Wine and
// some Windows editions lack CredProtectW, and the module must load there all the same. A
// missing function answers as a failure (error 120, "not implemented"), never as success.
// The functions come from credential_functions.cpp.
#include "platform/credentials.h"

#include <cstring>
#include <memory>
#include <new>

#include "platform/win32/credential_functions.h"
#include "platform/win32/win32_handles.h"
#include "platform/secure_wipe.h"

namespace dvx::platform {

namespace {

constexpr int cred_unprotected = 0;
constexpr DWORD error_call_not_implemented = 120;
constexpr std::uint32_t status_procedure_not_found = 0xC000007A;

}  // namespace

bool cred_is_protected(const char16_t* password) {
    const auto fn = win32::credential_functions().is_protected;
    if (!fn || !password) return false;
    int type = cred_unprotected;
    // The function takes a non-const pointer; it does not write through it.
    return fn(reinterpret_cast<LPWSTR>(const_cast<char16_t*>(password)), &type) && type != cred_unprotected;
}

bool cred_protect(const char16_t* password, std::uint32_t chars, char16_t* out, std::uint32_t* out_chars,
                  std::uint32_t* error) {
    const auto fn = win32::credential_functions().protect;
    *error = 0;
    if (!fn) {
        *error = error_call_not_implemented;
        return false;
    }
    if (!password || chars == 0 || !out_chars) {
        *error = error_invalid_parameter;
        return false;
    }
    // CredProtectW wants a writable input: hand it a copy, scrubbed afterwards.
    std::unique_ptr<char16_t[]> copy(new (std::nothrow) char16_t[chars]);
    if (!copy) {
        *error = error_not_enough_memory;
        return false;
    }
    std::memcpy(copy.get(), password, chars * sizeof(char16_t));
    DWORD n = *out_chars;
    int type = cred_unprotected;
    const BOOL ok = fn(FALSE, reinterpret_cast<LPWSTR>(copy.get()), chars, reinterpret_cast<LPWSTR>(out), &n, &type);
    if (!ok) *error = GetLastError();
    *out_chars = n;
    platform::secure_wipe(copy.get(), chars * sizeof(char16_t));
    return ok != FALSE;
}

std::uint32_t lsa_connect_untrusted(Handle* lsa) {
    const auto fn = win32::credential_functions().lsa_connect;
    if (!fn) return status_procedure_not_found;
    HANDLE h = nullptr;
    const LONG status = fn(&h);
    *lsa = win32::from_handle(h);
    return static_cast<std::uint32_t>(status);
}

std::uint32_t lsa_lookup_authentication_package(Handle lsa, std::string_view package_name, std::uint32_t* package) {
    const auto fn = win32::credential_functions().lsa_lookup;
    if (!fn) return status_procedure_not_found;
    std::string name(package_name);
    win32::LsaString counted{static_cast<USHORT>(name.size()), static_cast<USHORT>(name.size() + 1), name.data()};
    ULONG id = 0;
    const LONG status = fn(win32::to_handle(lsa), &counted, &id);
    if (status == 0) *package = id;
    return static_cast<std::uint32_t>(status);
}

void lsa_deregister_logon_process(Handle lsa) {
    const auto fn = win32::credential_functions().lsa_deregister;
    if (fn) fn(win32::to_handle(lsa));
}

}  // namespace dvx::platform
