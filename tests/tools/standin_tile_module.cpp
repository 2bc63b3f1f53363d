// A stand-in provider module for cpsim's own tests: one small tile (user name, password, an
// account list, a link) that packs an interactive logon the way the Negotiate package reads it,
// so that the logon screen, the simulated LSA and ReportResult can be tested end to end without
// the product's tile.
#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/com_memory.h"
#include "platform/host/protected_password.h"
#include "module/com_interfaces.h"
#include "util/byte_cursor.h"

namespace {

using namespace dvx::com;

// Counts live Tile and Provider objects. Each constructor increments it and each destructor
// decrements it. DllCanUnloadNow reports S_OK only when it is zero. The static factory is never
// counted.
std::atomic<int> g_objects{0};

// Returns a NUL-terminated copy in task memory, which the caller then owns and frees. It returns
// nullptr when allocation fails. An empty string yields a single terminator.
PWSTR copy(const std::u16string& s) {
    auto* p = static_cast<char16_t*>(dvx::platform::task_mem_alloc((s.size() + 1) * sizeof(char16_t)));
    if (!p) return nullptr;
    for (std::size_t i = 0; i < s.size(); ++i) p[i] = s[i];
    p[s.size()] = 0;
    return p;
}

// Field ids run 0 to 6, in the same order as the descriptor table. f_count (7) is the field count
// and the bound for every field check.
enum : DWORD { f_image, f_title, f_user, f_password, f_submit, f_accounts, f_link, f_count };

struct Tile final : ICredentialProviderCredential {
    // Starts at 1 for the creator: the Provider holds this first reference and drops it in its
    // destructor.
    std::atomic<ULONG> refs{1};
    std::uint32_t cpus = 1;
    ICredentialProviderCredentialEvents* events = nullptr;
    // Field texts by id. operator[] adds an empty entry for any id not yet set, so the user name
    // and password start empty.
    std::map<DWORD, std::u16string> text{{f_title, u"Stand-in"}, {f_link, u"Help"}};
    std::vector<std::u16string> accounts{u"CORP\\alice", u"CORP\\bob"};

    Tile() { ++g_objects; }
    ~Tile() {
        // Overwrites the password characters before the map frees them.
        std::fill(text[f_password].begin(), text[f_password].end(), u'\0');
        --g_objects;
    }
    HRESULT QueryInterface(const IID& riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_ICredentialProviderCredential) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override {
        const ULONG n = --refs;
        if (n == 0) delete this;
        return n;
    }
    HRESULT Advise(ICredentialProviderCredentialEvents* e) override {
        events = e;
        return S_OK;
    }
    HRESULT UnAdvise() override {
        events = nullptr;
        return S_OK;
    }
    HRESULT SetSelected(BOOL* auto_logon) override {
        *auto_logon = 0;
        return S_OK;
    }
    HRESULT SetDeselected() override { return S_OK; }
    HRESULT GetFieldState(DWORD field, CREDENTIAL_PROVIDER_FIELD_STATE* state,
                          CREDENTIAL_PROVIDER_FIELD_INTERACTIVE_STATE* interactive) override {
        // Every valid field is shown in the selected tile, and only the password field takes
        // focus.
        if (field >= f_count) return E_INVALIDARG;
        *state = CPFS_DISPLAY_IN_SELECTED_TILE;
        *interactive = field == f_password ? CPFIS_FOCUSED : CPFIS_NONE;
        return S_OK;
    }
    HRESULT GetStringValue(DWORD field, PWSTR* value) override {
        *value = copy(text[field]);
        return *value ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT GetBitmapValue(DWORD, HBITMAP* bmp) override {
        *bmp = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetCheckboxValue(DWORD, BOOL*, PWSTR*) override { return E_INVALIDARG; }
    HRESULT GetSubmitButtonValue(DWORD field, DWORD* beside) override {
        if (field != f_submit) return E_INVALIDARG;
        *beside = f_password;
        return S_OK;
    }
    HRESULT GetComboBoxValueCount(DWORD field, DWORD* count, DWORD* selected) override {
        if (field != f_accounts) return E_INVALIDARG;
        *count = static_cast<DWORD>(accounts.size());
        *selected = 0;
        return S_OK;
    }
    HRESULT GetComboBoxValueAt(DWORD field, DWORD item, PWSTR* value) override {
        if (field != f_accounts || item >= accounts.size()) return E_INVALIDARG;
        *value = copy(accounts[item]);
        return S_OK;
    }
    HRESULT SetStringValue(DWORD field, PCWSTR value) override {
        // A null value is stored as an empty string; for the password, that makes GetSerialization
        // refuse.
        text[field] = value ? value : u"";
        return S_OK;
    }
    HRESULT SetCheckboxValue(DWORD, BOOL) override { return E_INVALIDARG; }
    // Choosing an account puts it into the user name, as the product's account list does.
    HRESULT SetComboBoxSelectedValue(DWORD field, DWORD item) override {
        if (field != f_accounts || item >= accounts.size()) return E_INVALIDARG;
        text[f_user] = accounts[item];
        // The event lets the screen show the new user name; with no advised sink, only the stored
        // text changes.
        if (events) events->SetFieldString(this, f_user, text[f_user].c_str());
        return S_OK;
    }
    HRESULT CommandLinkClicked(DWORD field) override {
        if (field != f_link) return E_INVALIDARG;
        if (events) events->SetFieldString(this, f_title, u"Ask your administrator.");
        return S_OK;
    }
    HRESULT GetSerialization(CREDENTIAL_PROVIDER_GET_SERIALIZATION_RESPONSE* response,
                             CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION* s, PWSTR* status,
                             CREDENTIAL_PROVIDER_STATUS_ICON* icon) override {
        *response = CPGSR_NO_CREDENTIAL_NOT_FINISHED;
        // With no password, no serialization is built: the response stays not finished, and the
        // status text and error icon go back to the screen.
        if (text[f_password].empty()) {
            *status = copy(u"Type your password.");
            *icon = CPSI_ERROR;
            return S_OK;
        }
        // The name splits at its first backslash, so "CORP\alice" gives domain "CORP" and user
        // "alice". A name with no backslash gives an empty domain and the whole name as the user.
        const std::u16string& qualified = text[f_user];
        const auto slash = qualified.find(u'\\');
        const std::u16string domain = slash == std::u16string::npos ? u"" : qualified.substr(0, slash);
        const std::u16string user = slash == std::u16string::npos ? qualified : qualified.substr(slash + 1);
        // The password is packed in its protected form, whose length may differ from the typed
        // one.
        std::u16string password = dvx::host::protect_password(text[f_password]);
        // The 36-byte header is a 4-byte message type, three 8-byte string descriptors and an
        // 8-byte zero. For "CORP\alice" with a 6-character protected password, the size is 36 +
        // 2*(4+5+6) = 66.
        const std::size_t size = 36 + 2 * (domain.size() + user.size() + password.size());
        auto* buffer = static_cast<std::uint8_t*>(dvx::platform::task_mem_alloc(size));
        if (!buffer) return E_OUTOFMEMORY;
        dvx::util::ByteWriter w(std::span<std::uint8_t>(buffer, size));
        // The message type follows the scenario stored by SetUsageScenario: 7 when that value is
        // 2, otherwise 2.
        w.le32(cpus == 2 ? 7 : 2);
        std::uint32_t offset = 36;
        const std::u16string* const parts[] = {&domain, &user, &password};
        // Each descriptor holds the byte length twice, then the offset from the buffer start. The
        // strings follow in order without terminators, so in the example above the domain sits at
        // 36, the user at 44 and the password at 54.
        for (const auto* t : parts) {
            const auto bytes = static_cast<std::uint16_t>(2 * t->size());
            w.le16(bytes).le16(bytes).le32(offset);
            offset += bytes;
        }
        // Eight zero bytes close the header at offset 36, where the first string begins.
        w.le64(0);
        for (const auto* t : parts)
            for (char16_t c : *t) w.le16(static_cast<std::uint16_t>(c));
        // Clears the local protected copy once it is in the buffer, which is handed over as it
        // stands.
        std::fill(password.begin(), password.end(), u'\0');
        // The task-memory buffer now belongs to the caller through rgbSerialization.
        s->ulAuthenticationPackage = dvx::host::negotiate_package_id;
        s->clsidCredentialProvider = CLSID_DorvanixProvider;
        s->cbSerialization = static_cast<ULONG>(size);
        s->rgbSerialization = buffer;
        *response = CPGSR_RETURN_CREDENTIAL_FINISHED;
        return S_OK;
    }
    HRESULT ReportResult(NTSTATUS status, NTSTATUS, PWSTR* text_out, CREDENTIAL_PROVIDER_STATUS_ICON* icon) override {
        // Only this status returns a message with the error icon and clears the password. Any
        // other status leaves the outputs unset and the tile unchanged.
        if (static_cast<std::uint32_t>(status) == 0xC000006Du) {
            *text_out = copy(u"The user name or password is incorrect.");
            *icon = CPSI_ERROR;
            // With the stored password cleared, GetSerialization refuses until a new password is
            // typed.
            text[f_password].clear();
            if (events) events->SetFieldString(this, f_password, u"");
        }
        return S_OK;
    }
};

struct Provider final : ICredentialProvider {
    std::atomic<ULONG> refs{1};
    // Created by SetUsageScenario and released in the destructor. While it is null, no credential
    // is offered.
    Tile* tile = nullptr;
    Provider() { ++g_objects; }
    ~Provider() {
        if (tile) tile->Release();
        --g_objects;
    }
    HRESULT QueryInterface(const IID& riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_ICredentialProvider) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override {
        const ULONG n = --refs;
        if (n == 0) delete this;
        return n;
    }
    HRESULT SetUsageScenario(CREDENTIAL_PROVIDER_USAGE_SCENARIO cpus, DWORD) override {
        // Only the logon and unlock scenarios create a tile; any other returns E_NOTIMPL and
        // leaves the provider without one.
        if (cpus != CPUS_LOGON && cpus != CPUS_UNLOCK_WORKSTATION) return E_NOTIMPL;
        tile = new Tile();
        // Stored so GetSerialization can choose the message type.
        tile->cpus = static_cast<std::uint32_t>(cpus);
        return S_OK;
    }
    HRESULT SetSerialization(const CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION*) override { return E_NOTIMPL; }
    HRESULT Advise(ICredentialProviderEvents*, UINT_PTR) override { return S_OK; }
    HRESULT UnAdvise() override { return S_OK; }
    HRESULT GetFieldDescriptorCount(DWORD* count) override {
        *count = f_count;
        return S_OK;
    }
    HRESULT GetFieldDescriptorAt(DWORD index, CREDENTIAL_PROVIDER_FIELD_DESCRIPTOR** d) override {
        // Indexed by field id, so its order must match the enum above.
        static const std::pair<CREDENTIAL_PROVIDER_FIELD_TYPE, const char16_t*> table[f_count] = {
            {CPFT_TILE_IMAGE, u"Image"},      {CPFT_LARGE_TEXT, u"Title"},    {CPFT_EDIT_TEXT, u"User Name"},
            {CPFT_PASSWORD_TEXT, u"Password"}, {CPFT_SUBMIT_BUTTON, u"Submit"}, {CPFT_COMBOBOX, u"Accounts"},
            {CPFT_COMMAND_LINK, u"Help"}};
        if (index >= f_count) return E_INVALIDARG;
        // The descriptor and its label are two separate task-memory blocks, both handed to the
        // caller.
        auto* p = static_cast<CREDENTIAL_PROVIDER_FIELD_DESCRIPTOR*>(
            dvx::platform::task_mem_alloc(sizeof(CREDENTIAL_PROVIDER_FIELD_DESCRIPTOR)));
        if (!p) return E_OUTOFMEMORY;
        *p = {index, table[index].first, copy(table[index].second), GUID_NULL};
        *d = p;
        return S_OK;
    }
    // Reports one credential once a scenario has created the tile, otherwise none. Auto logon is
    // never requested.
    HRESULT GetCredentialCount(DWORD* count, DWORD* default_index, BOOL* auto_logon) override {
        *count = tile ? 1 : 0;
        *default_index = 0;
        *auto_logon = 0;
        return S_OK;
    }
    HRESULT GetCredentialAt(DWORD index, ICredentialProviderCredential** c) override {
        if (index != 0 || !tile) return E_INVALIDARG;
        // The caller gets its own reference to release, and the provider keeps its own.
        tile->AddRef();
        *c = tile;
        return S_OK;
    }
};

struct Factory final : IClassFactory {
    HRESULT QueryInterface(const IID& riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *ppv = this;
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The factory is a static object, so its counts are fixed and Release never deletes it.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT CreateInstance(IUnknown* outer, const IID& riid, void** ppv) override {
        if (outer) return CLASS_E_NOAGGREGATION;
        // The provider starts with one reference, and a successful QueryInterface adds another.
        // The Release below drops the first, so the caller holds the only reference; if
        // QueryInterface fails, the Release deletes the provider.
        auto* p = new Provider();
        const HRESULT hr = p->QueryInterface(riid, ppv);
        p->Release();
        return hr;
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
};

Factory g_factory;

}  // namespace

extern "C" {
// Returns 1 for every call, so loading always succeeds.
__attribute__((visibility("default"))) int DllMain(void*, std::uint32_t, void*) { return 1; }
__attribute__((visibility("default"))) HRESULT DllGetClassObject(const GUID* clsid, const GUID* iid, void** ppv) {
    // Only the provider's CLSID is served; for it, the static factory is returned through the
    // requested interface.
    if (!(*clsid == CLSID_DorvanixProvider)) return CLASS_E_CLASSNOTAVAILABLE;
    return g_factory.QueryInterface(*iid, ppv);
}
__attribute__((visibility("default"))) HRESULT DllCanUnloadNow() { return g_objects == 0 ? S_OK : S_FALSE; }
}
