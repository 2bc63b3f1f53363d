// The credential protection functions of advapi32.dll and the LSA's of secur32.dll, looked up
// by name.
#include "platform/win32/credential_functions.h"

namespace dvx::platform::win32 {

namespace {

template <class Fn>
Fn resolve(const char* library, const char* name) {
    HMODULE module = GetModuleHandleA(library);
    if (!module) module = LoadLibraryA(library);
    return module ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

}  // namespace

const CredentialFunctions& credential_functions() {
    static const CredentialFunctions functions{
        resolve<CredIsProtectedFn>("advapi32.dll", "CredIsProtectedW"),
        resolve<CredProtectFn>("advapi32.dll", "CredProtectW"),
        resolve<LsaConnectFn>("secur32.dll", "LsaConnectUntrusted"),
        resolve<LsaLookupFn>("secur32.dll", "LsaLookupAuthenticationPackage"),
        resolve<LsaDeregisterFn>("secur32.dll", "LsaDeregisterLogonProcess")};
    return functions;
}

}  // namespace dvx::platform::win32
