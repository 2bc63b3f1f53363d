// Where the credential protection and LSA functions come from. Windows has CredIsProtectedW and
// CredProtectW in advapi32.dll, the LSA's in secur32.dll; Wine and some editions lack the
// protection functions, so all are looked up at run time and the module loads there all the
// same. A function the system lacks is null.
#pragma once
#include <windows.h>

namespace dvx::platform::win32 {

// The signatures as Windows documents them; the texts are UTF-16 units.
using CredIsProtectedFn = BOOL(WINAPI*)(LPWSTR text, int* protection_type);
using CredProtectFn = BOOL(WINAPI*)(BOOL as_self, LPWSTR text, DWORD chars, LPWSTR out, DWORD* out_chars,
                                    int* protection_type);
struct LsaString {
    USHORT length;
    USHORT maximum_length;
    char* buffer;
};
using LsaConnectFn = LONG(WINAPI*)(HANDLE* lsa);
using LsaLookupFn = LONG(WINAPI*)(HANDLE lsa, LsaString* name, ULONG* package);
using LsaDeregisterFn = LONG(WINAPI*)(HANDLE lsa);

struct CredentialFunctions {
    CredIsProtectedFn is_protected;
    CredProtectFn protect;
    LsaConnectFn lsa_connect;
    LsaLookupFn lsa_lookup;
    LsaDeregisterFn lsa_deregister;
};

// Looked up once per process.
const CredentialFunctions& credential_functions();

}  // namespace dvx::platform::win32
