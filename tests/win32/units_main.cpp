// Parts of the product that need no security driver, run on the real Windows API under Wine:
// the packed Kerberos requests and password protection where CredProtectW may be missing.
// Linked with the product's code (not through the DLL, whose exports do not reach them).
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "provider/kerb_packing.h"
#include "smoke_report.h"

// <windows.h> would clash with the product's own COM declarations; the two functions the test
// needs are declared here.
extern "C" __declspec(dllimport) void* __stdcall GetModuleHandleA(const char* name);
extern "C" __declspec(dllimport) void* __stdcall GetProcAddress(void* module, const char* name);

namespace {

namespace com = dvx::com;
using dvx::smoke::check;
using com::HRESULT;
using com::S_OK;
bool FAILED(HRESULT hr) { return hr < 0; }
namespace provider = dvx::provider;

std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void check_logon_packing() {
    provider::KerbInteractiveLogonRequest request;
    HRESULT hr = provider::KerbInteractiveUnlockLogonInit(u"dom", u"alice", u"pw", com::CPUS_UNLOCK_WORKSTATION,
                                                         &request);
    std::uint8_t* buffer = nullptr;
    std::uint32_t size = 0;
    if (hr == S_OK) hr = provider::KerbLogonRequestPack(request, &buffer, &size);
    const bool layout = buffer && size == 36 + 6 + 10 + 4 && le32(buffer) == 7 && le32(buffer + 8) == 36 &&
                        le32(buffer + 16) == 42 && le16(buffer + 20) == 4 && le32(buffer + 24) == 52 &&
                        std::memcmp(buffer + 52, u"pw", 4) == 0;
    check(hr == S_OK && layout, "unlock request of dom\\alice packs to %lu bytes in CoTaskMem (want 56, type 7)",
          static_cast<unsigned long>(size));
    provider::free_secret_buffer(buffer, size);
}

void check_change_packing() {
    provider::KerbChangePasswordRequest request;
    HRESULT hr = provider::KerbInteractiveChangePasswordInit(u"", u"bob", u"a", u"bb", com::CPUS_CHANGE_PASSWORD,
                                                            &request);
    std::uint8_t* buffer = nullptr;
    std::uint32_t size = 0;
    if (hr == S_OK) hr = provider::KerbChangePasswordPack(request, &buffer, &size);
    const bool layout = buffer && size == 40 + 6 + 2 + 4 && le32(buffer) == 7 && le32(buffer + 8) == 40 &&
                        le32(buffer + 16) == 40 && buffer[36] == 1;
    check(hr == S_OK && layout, "change request of bob packs to %lu bytes (want 52, impersonating 1)",
          static_cast<unsigned long>(size));
    provider::free_secret_buffer(buffer, size);
}

// Wine has no CredProtectW: the protection must fail with an error, never hand back the
// password as if it were protected. Where the function exists, the result must differ from
// the password.
void check_protection() {
    const bool present = GetProcAddress(GetModuleHandleA("advapi32.dll"), "CredProtectW") != nullptr;
    com::PWSTR out = nullptr;
    const HRESULT hr = provider::ProtectPasswordCopy(u"Secret-1", com::CPUS_LOGON, &out);
    if (present) {
        check(hr == S_OK && out && std::u16string(out) != u"Secret-1", "CredProtectW present: password protected");
    } else {
        check(FAILED(hr) && out == nullptr,
              "CredProtectW missing: protection fails with 0x%08lX and hands back nothing",
              static_cast<unsigned long>(hr));
    }
    provider::free_secret_string(out);
    out = nullptr;
    check(provider::ProtectPasswordCopy(u"Secret-1", com::CPUS_CREDUI, &out) == S_OK && out &&
              std::u16string(out) == u"Secret-1",
          "credential prompt: a plain copy");
    provider::free_secret_string(out);
}

void check_negotiate() {
    std::uint32_t package = 0xFFFFFFFF;
    const HRESULT hr = provider::RetrieveNegotiateAuthPackage(&package);
    check(hr == S_OK || FAILED(hr), "Negotiate package lookup answers 0x%08lX (package %lu) without crashing",
          static_cast<unsigned long>(hr), static_cast<unsigned long>(package));
}

}  // namespace

int main() {
    _setmode(_fileno(stdout), _O_BINARY);  // plain LF line ends, as the run script reads them
    check_logon_packing();
    check_change_packing();
    check_protection();
    check_negotiate();
    return dvx::smoke::finish();
}
