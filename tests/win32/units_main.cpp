// Parts of the product that need no security driver, run on the real Windows API under Wine:
// the packed Kerberos requests and password protection where CredProtectW may be missing, and
// the tile's COM interface called slot by slot through its vtable.
// Linked with the product's code (not through the DLL, whose exports do not reach them).
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "provider/credential.h"
#include "provider/field_tables.h"
#include "provider/kerb_packing.h"
#include "provider/usage_scenario.h"
#include "smoke_report.h"

// <windows.h> would clash with the product's own COM declarations; the two functions the test
// needs are declared here.
extern "C" __declspec(dllimport) void* __stdcall GetModuleHandleA(const char* name);
// Looked up by name, so the test can tell whether a system DLL exports an API without linking to
// it.
extern "C" __declspec(dllimport) void* __stdcall GetProcAddress(void* module, const char* name);
// Strings that the tile hands out through its methods are freed with this by the caller.
extern "C" __declspec(dllimport) void __stdcall CoTaskMemFree(void* block);

namespace {

namespace com = dvx::com;
using dvx::smoke::check;
using com::HRESULT;
using com::S_OK;
// An HRESULT with its top bit set is negative as a signed 32-bit value, and that marks failure.
bool FAILED(HRESULT hr) { return hr < 0; }
namespace provider = dvx::provider;

// Little-endian reads byte by byte, independent of the host's byte order and of the packed
// buffer's alignment.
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
    // Trace: a 36-byte header is followed by the domain "dom" (6 bytes at 36), the user "alice"
    // (10 bytes at 42) and the password "pw" (4 bytes at 52), 56 in all. The words at 8, 16 and 24
    // hold those three offsets, the one at 20 holds the password's byte length, and the first word
    // holds the message type 7.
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
    // Trace: a 40-byte header, an empty domain (0 bytes), "bob" (6), "a" (2) and "bb" (4) give 52.
    // The empty domain takes no room, so it and the user both start at 40. Byte 36 is the
    // impersonation flag.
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
    // Presence is judged by whether advapi32.dll exports the function.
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
    // Reset so that the second call starts from null and a leftover pointer cannot pass its check.
    out = nullptr;
    // The credential prompt scenario expects an unprotected copy, whether or not CredProtectW
    // exists.
    check(provider::ProtectPasswordCopy(u"Secret-1", com::CPUS_CREDUI, &out) == S_OK && out &&
              std::u16string(out) == u"Secret-1",
          "credential prompt: a plain copy");
    provider::free_secret_string(out);
}

void check_negotiate() {
    // Preset, so the printed package shows whether the call wrote it.
    std::uint32_t package = 0xFFFFFFFF;
    const HRESULT hr = provider::RetrieveNegotiateAuthPackage(&package);
    // The condition holds for every HRESULT. The check records that the lookup returned and prints
    // what it answered.
    check(hr == S_OK || FAILED(hr), "Negotiate package lookup answers 0x%08lX (package %lu) without crashing",
          static_cast<unsigned long>(hr), static_cast<unsigned long>(package));
}

// A slot of the tile's interface table called the way the logon user interface calls it.
template <class... A>
HRESULT call_slot(void* iface, int slot, A... args) {
    using Fn = HRESULT(__stdcall*)(void*, A...);
    // The first pointer of a COM object points to its table of function pointers. The entry at
    // slot is called with the object as its first argument.
    void** table = *static_cast<void***>(iface);
    return reinterpret_cast<Fn>(table[slot])(iface, args...);
}

// Positions in the table are counted from 0, and the IUnknown methods take 0 to 2.
enum Slot { slot_release = 2, slot_get_field_state = 7, slot_get_string = 8, slot_get_bitmap = 9,
            slot_get_submit = 11, slot_set_string = 14, slot_get_serialization = 18, slot_report_result = 19 };

void check_tile_vtable() {
    // The scenario is set before the tile is made, and the tile is initialised with that
    // scenario's field descriptors and initial states.
    dvx::provider::set_usage_scenario(com::CPUS_LOGON);
    auto* tile = new dvx::provider::MyCredential();
    tile->Initialize(com::CPUS_LOGON, dvx::provider::field_descriptors(com::CPUS_LOGON),
                     dvx::provider::initial_field_states(com::CPUS_LOGON));
    com::ICredentialProviderCredential* iface = tile;

    com::CREDENTIAL_PROVIDER_FIELD_STATE state{};
    com::CREDENTIAL_PROVIDER_FIELD_INTERACTIVE_STATE interactive{};
    // Arguments are written in the exact types the method takes, because call_slot deduces its
    // function type from them; a bare 3 would be passed as int.
    HRESULT hr = call_slot(iface, slot_get_field_state, com::DWORD{3}, &state, &interactive);
    check(hr == S_OK && state == com::CPFS_DISPLAY_IN_SELECTED_TILE, "tile slot 7 GetFieldState(3): selected tile");
    // Field 18 lies outside the tile's fields, so the call must reject it.
    check(call_slot(iface, slot_get_field_state, com::DWORD{18}, &state, &interactive) == com::E_INVALIDARG,
          "tile slot 7 GetFieldState(18): E_INVALIDARG");

    com::PWSTR text = nullptr;
    hr = call_slot(iface, slot_get_string, com::DWORD{9}, &text);
    check(hr == S_OK && text && std::u16string(text) == u"How do I log on to another domain?",
          "tile slot 8 GetStringValue(9): the domain link");
    if (text) CoTaskMemFree(text);

    com::HBITMAP bitmap = nullptr;
    hr = call_slot(iface, slot_get_bitmap, com::DWORD{0}, &bitmap);
    // Either answer passes; the check only shows that the slot can be called.
    check(hr == S_OK || FAILED(hr), "tile slot 9 GetBitmapValue(0) answers 0x%08lX", static_cast<unsigned long>(hr));

    com::DWORD adjacent = 0;
    hr = call_slot(iface, slot_get_submit, com::DWORD{5}, &adjacent);
    check(hr == S_OK && adjacent == 4, "tile slot 11 GetSubmitButtonValue(5): next to field 4");

    check(call_slot(iface, slot_set_string, com::DWORD{3}, static_cast<com::PCWSTR>(u"dom\\alice")) == S_OK &&
              call_slot(iface, slot_set_string, com::DWORD{4}, static_cast<com::PCWSTR>(u"Pw-1")) == S_OK,
          "tile slot 14 SetStringValue of the user and the password");
    // Field 1 is a label, and a label takes no text.
    check(call_slot(iface, slot_set_string, com::DWORD{1}, static_cast<com::PCWSTR>(u"x")) == com::E_INVALIDARG,
          "tile slot 14 SetStringValue on a label: E_INVALIDARG");

    com::CREDENTIAL_PROVIDER_GET_SERIALIZATION_RESPONSE response{};
    com::CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION serialization{};
    com::PWSTR status = nullptr;
    com::CREDENTIAL_PROVIDER_STATUS_ICON icon{};
    hr = call_slot(iface, slot_get_serialization, &response, &serialization, &status, &icon);
    // Success must come with a buffer and failure without one. Which of the two happens is not
    // checked.
    const bool consistent = hr == S_OK ? serialization.rgbSerialization != nullptr
                                       : serialization.rgbSerialization == nullptr;
    check(consistent, "tile slot 18 GetSerialization answers 0x%08lX with%s a buffer", static_cast<unsigned long>(hr),
          serialization.rgbSerialization ? "" : "out");
    provider::free_secret_buffer(serialization.rgbSerialization, serialization.cbSerialization);

    // status and icon are reused from the serialization call. A failing status must give back an
    // error text and the error icon.
    check(call_slot(iface, slot_report_result, static_cast<com::NTSTATUS>(0xC000006D), com::NTSTATUS{0}, &status,
                    &icon) == S_OK && status && icon == com::CPSI_ERROR,
          "tile slot 19 ReportResult(0xC000006D): error text and icon");
    if (status) CoTaskMemFree(status);
    // Release answers the number of references left. 0 means the object is gone, so iface must not
    // be used after this call.
    check(call_slot(iface, slot_release) == 0, "tile slot 2 Release: the last reference destroys it");
}

}  // namespace

int main() {
    _setmode(_fileno(stdout), _O_BINARY);  // plain LF line ends, as the run script reads them
    check_logon_packing();
    check_change_packing();
    check_protection();
    check_negotiate();
    check_tile_vtable();
    return dvx::smoke::finish();
}
