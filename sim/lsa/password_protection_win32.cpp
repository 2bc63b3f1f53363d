// CredProtectW's protection undone with CredUnprotectW, both found at run time: a Windows (or
// Wine) without them has protected nothing, so every text is taken as it is.
#include <windows.h>

#include "lsa/password_protection.h"
#include "lsa/secret_wipe.h"

namespace dvx::sim::lsa {

namespace {

using CredIsProtectedFn = BOOL(WINAPI*)(LPWSTR text, int* protection_type);
using CredUnprotectFn = BOOL(WINAPI*)(BOOL as_self, LPWSTR text, DWORD chars, LPWSTR out, DWORD* out_chars);
constexpr int cred_unprotected = 0;

template <class Fn>
Fn resolve(const char* name) {
    HMODULE module = GetModuleHandleA("advapi32.dll");
    if (!module) module = LoadLibraryA("advapi32.dll");
    return module ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

}  // namespace

bool is_protected_password(std::u16string_view text) {
    static const auto fn = resolve<CredIsProtectedFn>("CredIsProtectedW");
    if (!fn || text.empty()) return false;
    std::u16string copy(text);
    int type = cred_unprotected;
    const bool is = fn(reinterpret_cast<LPWSTR>(copy.data()), &type) && type != cred_unprotected;
    wipe(copy);
    return is;
}

std::optional<std::u16string> unprotect_password(std::u16string_view text) {
    static const auto fn = resolve<CredUnprotectFn>("CredUnprotectW");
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
