// The COM and credential-provider interfaces the module serves and calls, declared from what
// the product needs: IUnknown, IClassFactory, ICredentialProvider, ICredentialProviderCredential
// and ICredentialProviderCredentialEvents, with Windows' slot orders and interface ids.
// Compiles without <windows.h>; on i686 Windows every method is __stdcall, as COM requires.
#pragma once
#include <cstdint>
#include <cstring>

#include "util/export.h"

namespace dvx::com {

using HRESULT = std::int32_t;
using ULONG = std::uint32_t;
using DWORD = std::uint32_t;
using BOOL = std::int32_t;
using NTSTATUS = std::int32_t;
using UINT_PTR = std::uintptr_t;
using PWSTR = char16_t*;  // wchar_t on Windows: the same 16-bit units
using PCWSTR = const char16_t*;
using HBITMAP = void*;
using HWND = void*;

// HRESULT is signed, so every code below with the high bit set is negative and marks failure;
// S_FALSE is a success that differs from S_OK, so callers test the sign rather than equality with
// S_OK.
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
// The first answers a request for aggregation; the second answers an unknown class id or a missing
// create_provider hook.
inline constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);

// A Windows error as an HRESULT (0x8007xxxx).
constexpr HRESULT hresult_from_win32(std::uint32_t e) {
    // Keeps only the low 16 bits of e under the 0x8007 prefix: e = 8 gives 0x80070008, e = 0x12345
    // gives 0x80072345, and 0 maps to S_OK rather than 0x80070000.
    return e == 0 ? S_OK : static_cast<HRESULT>((e & 0xFFFFu) | 0x80070000u);
}

// Four plus two plus two plus eight bytes leave no padding, so the struct is exactly 16 bytes and
// its field order must match Windows' GUID, which arrives by pointer.
struct GUID {
    std::uint32_t data1;
    std::uint16_t data2;
    std::uint16_t data3;
    std::uint8_t data4[8];
};
// Byte-wise comparison is exact only because the layout has no padding; two GUIDs are equal when
// all 16 bytes match.
inline bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
using IID = GUID;
using CLSID = GUID;

// The class factory's QueryInterface accepts either of these two and answers E_NOINTERFACE for any
// other id.
inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_ICredentialProvider = {
    0xD27C3481, 0x5A1C, 0x45B2, {0x8A, 0xAA, 0xC2, 0x0E, 0xBB, 0xE8, 0x22, 0x9E}};
inline constexpr IID IID_ICredentialProviderCredential = {
    0x63913A93, 0x40C1, 0x481A, {0x81, 0x8D, 0x40, 0x72, 0xFF, 0x8C, 0x70, 0xCC}};
inline constexpr IID IID_ICredentialProviderCredentialEvents = {
    0xFA6FA76B, 0x66B7, 0x4B11, {0x95, 0xF1, 0x86, 0x17, 0x11, 0x18, 0xE8, 0x16}};
inline constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

// The provider's class id, {5B1E7C42-3A9D-4F60-8E21-C7D40A9B6F13}.
inline constexpr CLSID CLSID_DorvanixProvider = {
    0x5B1E7C42, 0x3A9D, 0x4F60, {0x8E, 0x21, 0xC7, 0xD4, 0x0A, 0x9B, 0x6F, 0x13}};
// Must spell the same value as CLSID_DorvanixProvider; process detach writes this text, terminator
// included, as the LastLoggedOnProvider registry value.
inline constexpr const char* clsid_dorvanix_provider_text = "{5B1E7C42-3A9D-4F60-8E21-C7D40A9B6F13}";

// Each enumeration fixes a 32-bit underlying type and explicit values, since they cross into
// Windows as plain integers and a changed number would name a different scenario, field type or
// state.
enum CREDENTIAL_PROVIDER_USAGE_SCENARIO : std::int32_t {
    CPUS_INVALID = 0,
    CPUS_LOGON = 1,
    CPUS_UNLOCK_WORKSTATION = 2,
    CPUS_CHANGE_PASSWORD = 3,
    CPUS_CREDUI = 4,
    CPUS_PLAP = 5,
};

enum CREDENTIAL_PROVIDER_FIELD_TYPE : std::int32_t {
    CPFT_INVALID = 0,
    CPFT_LARGE_TEXT = 1,
    CPFT_SMALL_TEXT = 2,
    CPFT_COMMAND_LINK = 3,
    CPFT_EDIT_TEXT = 4,
    CPFT_PASSWORD_TEXT = 5,
    CPFT_TILE_IMAGE = 6,
    CPFT_CHECKBOX = 7,
    CPFT_COMBOBOX = 8,
    CPFT_SUBMIT_BUTTON = 9,
};

enum CREDENTIAL_PROVIDER_FIELD_STATE : std::int32_t {
    CPFS_HIDDEN = 0,
    CPFS_DISPLAY_IN_SELECTED_TILE = 1,
    CPFS_DISPLAY_IN_DESELECTED_TILE = 2,
    CPFS_DISPLAY_IN_BOTH = 3,
};

enum CREDENTIAL_PROVIDER_FIELD_INTERACTIVE_STATE : std::int32_t {
    CPFIS_NONE = 0,
    CPFIS_READONLY = 1,
    CPFIS_DISABLED = 2,
    CPFIS_FOCUSED = 3,
};

// The four answers combine two questions: whether a credential comes back and whether the attempt
// ends.
enum CREDENTIAL_PROVIDER_GET_SERIALIZATION_RESPONSE : std::int32_t {
    CPGSR_NO_CREDENTIAL_NOT_FINISHED = 0,
    CPGSR_NO_CREDENTIAL_FINISHED = 1,
    CPGSR_RETURN_CREDENTIAL_FINISHED = 2,
    CPGSR_RETURN_NO_CREDENTIAL_FINISHED = 3,
};

enum CREDENTIAL_PROVIDER_STATUS_ICON : std::int32_t {
    CPSI_NONE = 0,
    CPSI_ERROR = 1,
    CPSI_WARNING = 2,
    CPSI_SUCCESS = 3,
};

// Laid out as Windows reads it: a field id, its type, a label pointer and a GUID naming a special
// field type.
struct CREDENTIAL_PROVIDER_FIELD_DESCRIPTOR {
    DWORD dwFieldID;
    CREDENTIAL_PROVIDER_FIELD_TYPE cpft;
    PWSTR pszLabel;
    GUID guidFieldType;
};

// cbSerialization counts the bytes at rgbSerialization; the package and provider ids say which
// package reads them and which provider produced them.
struct CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION {
    ULONG ulAuthenticationPackage;
    CLSID clsidCredentialProvider;
    ULONG cbSerialization;
    std::uint8_t* rgbSerialization;
};

// The destructor stays protected and non-virtual: a virtual one would add a vtable slot and shift
// every method of the derived interfaces away from the slots Windows calls.
struct IUnknown {
    virtual HRESULT DVX_STDCALL QueryInterface(const IID& riid, void** ppv) = 0;
    virtual ULONG DVX_STDCALL AddRef() = 0;
    virtual ULONG DVX_STDCALL Release() = 0;

protected:
    ~IUnknown() = default;  // released through Release(), never deleted through the interface
};

// CClassFactory implements this; LockServer's flag adds or drops a module reference.
struct IClassFactory : IUnknown {
    virtual HRESULT DVX_STDCALL CreateInstance(IUnknown* outer, const IID& riid, void** ppv) = 0;
    virtual HRESULT DVX_STDCALL LockServer(BOOL lock) = 0;

protected:
    ~IClassFactory() = default;  // released through Release(), never deleted through the interface
};

struct ICredentialProviderCredential;

// Windows' events sink for a tile; slot order as documented.
struct ICredentialProviderCredentialEvents : IUnknown {
    virtual HRESULT DVX_STDCALL SetFieldState(ICredentialProviderCredential* cred, DWORD field,
                                              CREDENTIAL_PROVIDER_FIELD_STATE state) = 0;
    virtual HRESULT DVX_STDCALL SetFieldInteractiveState(ICredentialProviderCredential* cred, DWORD field,
                                                         CREDENTIAL_PROVIDER_FIELD_INTERACTIVE_STATE state) = 0;
    virtual HRESULT DVX_STDCALL SetFieldString(ICredentialProviderCredential* cred, DWORD field, PCWSTR text) = 0;
    virtual HRESULT DVX_STDCALL SetFieldCheckbox(ICredentialProviderCredential* cred, DWORD field, BOOL checked,
                                                 PCWSTR label) = 0;
    virtual HRESULT DVX_STDCALL SetFieldBitmap(ICredentialProviderCredential* cred, DWORD field, HBITMAP bmp) = 0;
    virtual HRESULT DVX_STDCALL SetFieldComboBoxSelectedItem(ICredentialProviderCredential* cred, DWORD field,
                                                             DWORD item) = 0;
    virtual HRESULT DVX_STDCALL DeleteFieldComboBoxItem(ICredentialProviderCredential* cred, DWORD field,
                                                        DWORD item) = 0;
    virtual HRESULT DVX_STDCALL AppendFieldComboBoxItem(ICredentialProviderCredential* cred, DWORD field,
                                                        PCWSTR item) = 0;
    virtual HRESULT DVX_STDCALL SetFieldSubmitButton(ICredentialProviderCredential* cred, DWORD field,
                                                     DWORD adjacent_to) = 0;
    virtual HRESULT DVX_STDCALL OnCreatingWindow(HWND* window) = 0;

protected:
    ~ICredentialProviderCredentialEvents() = default;  // released through Release(), never deleted through the interface
};

// The tile interface Windows calls; each member's position in the list is its vtable slot, so none
// may be inserted, removed or reordered.
struct ICredentialProviderCredential : IUnknown {
    virtual HRESULT DVX_STDCALL Advise(ICredentialProviderCredentialEvents* events) = 0;
    virtual HRESULT DVX_STDCALL UnAdvise() = 0;
    virtual HRESULT DVX_STDCALL SetSelected(BOOL* auto_logon) = 0;
    virtual HRESULT DVX_STDCALL SetDeselected() = 0;
    virtual HRESULT DVX_STDCALL GetFieldState(DWORD field, CREDENTIAL_PROVIDER_FIELD_STATE* state,
                                              CREDENTIAL_PROVIDER_FIELD_INTERACTIVE_STATE* interactive) = 0;
    virtual HRESULT DVX_STDCALL GetStringValue(DWORD field, PWSTR* value) = 0;
    virtual HRESULT DVX_STDCALL GetBitmapValue(DWORD field, HBITMAP* bmp) = 0;
    virtual HRESULT DVX_STDCALL GetCheckboxValue(DWORD field, BOOL* checked, PWSTR* label) = 0;
    virtual HRESULT DVX_STDCALL GetSubmitButtonValue(DWORD field, DWORD* adjacent_to) = 0;
    virtual HRESULT DVX_STDCALL GetComboBoxValueCount(DWORD field, DWORD* count, DWORD* selected) = 0;
    virtual HRESULT DVX_STDCALL GetComboBoxValueAt(DWORD field, DWORD item, PWSTR* value) = 0;
    virtual HRESULT DVX_STDCALL SetStringValue(DWORD field, PCWSTR value) = 0;
    virtual HRESULT DVX_STDCALL SetCheckboxValue(DWORD field, BOOL checked) = 0;
    virtual HRESULT DVX_STDCALL SetComboBoxSelectedValue(DWORD field, DWORD item) = 0;
    virtual HRESULT DVX_STDCALL CommandLinkClicked(DWORD field) = 0;
    // Four out-parameters: the response picks one of the CPGSR values, serialization carries the
    // packed credential, and status_text with icon can give the user a message.
    virtual HRESULT DVX_STDCALL GetSerialization(CREDENTIAL_PROVIDER_GET_SERIALIZATION_RESPONSE* response,
                                                 CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION* serialization,
                                                 PWSTR* status_text, CREDENTIAL_PROVIDER_STATUS_ICON* icon) = 0;
    virtual HRESULT DVX_STDCALL ReportResult(NTSTATUS status, NTSTATUS substatus, PWSTR* status_text,
                                             CREDENTIAL_PROVIDER_STATUS_ICON* icon) = 0;

protected:
    ~ICredentialProviderCredential() = default;  // released through Release(), never deleted through the interface
};

struct ICredentialProviderEvents;  // only passed through Advise, never called

// Fields and tiles are reached by index: the counts from GetFieldDescriptorCount and
// GetCredentialCount bound the index passed to GetFieldDescriptorAt and GetCredentialAt.
struct ICredentialProvider : IUnknown {
    virtual HRESULT DVX_STDCALL SetUsageScenario(CREDENTIAL_PROVIDER_USAGE_SCENARIO cpus, DWORD flags) = 0;
    virtual HRESULT DVX_STDCALL SetSerialization(const CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION* serialization) = 0;
    // context is a pointer-sized value handed back with the events; UINT_PTR keeps it pointer-wide
    // on both 32- and 64-bit builds.
    virtual HRESULT DVX_STDCALL Advise(ICredentialProviderEvents* events, UINT_PTR context) = 0;
    virtual HRESULT DVX_STDCALL UnAdvise() = 0;
    virtual HRESULT DVX_STDCALL GetFieldDescriptorCount(DWORD* count) = 0;
    virtual HRESULT DVX_STDCALL GetFieldDescriptorAt(DWORD index, CREDENTIAL_PROVIDER_FIELD_DESCRIPTOR** descriptor) = 0;
    // default_index picks the tile to preselect, and auto_logon_with_default asks Windows to
    // submit that tile at once.
    virtual HRESULT DVX_STDCALL GetCredentialCount(DWORD* count, DWORD* default_index, BOOL* auto_logon_with_default) = 0;
    virtual HRESULT DVX_STDCALL GetCredentialAt(DWORD index, ICredentialProviderCredential** credential) = 0;

protected:
    ~ICredentialProvider() = default;  // released through Release(), never deleted through the interface
};

}  // namespace dvx::com
