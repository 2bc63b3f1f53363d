// libFuzzer harness: the tile as a person drives it, on the "Software" edition with the
// simulated driver (pre-boot user alice, password Secret12) and a session user alice with a
// remembered Windows account. The input is:
//   scenario byte (logon, unlock, change password, credential prompt; bit 0x80 switches the
//     debug lines on, so that they too are checked for passwords)
//   then up to two rounds, each: a count of actions (at most 8), the actions, a result status
//     action: kind byte, then by kind: type into a field (field byte, length byte, the text as
//     Latin-1 bytes), choose a "Logon as:" item (item byte), tick or clear the checkbox (byte),
//     click a link (field byte), or answer the next dialog (the prompt's edit, a button, a
//     message box answer: kind-specific bytes)
//     result status: a byte picking one of the statuses Windows reports (or four bytes of its own)
// Each round selects the tile, runs the actions, asks for the serialization and reports the
// result to the tile; the second round runs on the page the first one left (the change page
// after an expired password).
//
// Properties: a credential handed to Windows decodes as Windows decodes it (every counted
// string inside the buffer), and its user and domain are what the user-name field said (split
// at its backslash or at sign, the computer's name without either) - a user name that does not
// fit is refused, never cut; a call that hands no credential hands no buffer; no password
// reaches the log, debug lines included when the input asks (the remembered password holds the
// secret mark of fuzz_setup.h, and so may a typed one: while no other text typed holds it, the
// log must not); no COM memory, handle, registry key or object of the module is left behind.
// The provider comes from the module's class object, as the logon user interface creates it.
#include <algorithm>
#include <cctype>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_driver.h"
#include "fuzz_setup.h"
#include "lsa/serialization_decoder.h"
#include "module/class_factory.h"
#include "module/com_interfaces.h"
#include "module/module_state.h"
#include "platform/com_memory.h"
#include "logon/logon_flags.h"
#include "platform/host/ui_model.h"
#include "provider/provider.h"
#include "provider/tile_fields.h"
#include "sso/sso_store.h"
#include "util/registry.h"

namespace {

using namespace dvx::com;
using fuzz::fail_if;
namespace lsa = dvx::sim::lsa;

constexpr const char16_t* computer = u"PC1";
constexpr const char16_t* stored_password = u"Win\x7Fpass1";  // of the remembered account, marked

// Records what the tile tells the logon user interface (nothing is echoed back).
class Events final : public ICredentialProviderCredentialEvents {
public:
    HRESULT DVX_STDCALL QueryInterface(const IID&, void** ppv) override {
        if (ppv) *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG DVX_STDCALL AddRef() override { return ++refs; }
    ULONG DVX_STDCALL Release() override { return --refs; }
    HRESULT DVX_STDCALL SetFieldState(ICredentialProviderCredential*, DWORD, CREDENTIAL_PROVIDER_FIELD_STATE) override {
        return S_OK;
    }
    HRESULT DVX_STDCALL SetFieldInteractiveState(ICredentialProviderCredential*, DWORD,
                                                 CREDENTIAL_PROVIDER_FIELD_INTERACTIVE_STATE) override {
        return S_OK;
    }
    HRESULT DVX_STDCALL SetFieldString(ICredentialProviderCredential*, DWORD, PCWSTR) override { return S_OK; }
    HRESULT DVX_STDCALL SetFieldCheckbox(ICredentialProviderCredential*, DWORD, BOOL, PCWSTR) override { return S_OK; }
    HRESULT DVX_STDCALL SetFieldBitmap(ICredentialProviderCredential*, DWORD, HBITMAP) override { return S_OK; }
    HRESULT DVX_STDCALL SetFieldComboBoxSelectedItem(ICredentialProviderCredential*, DWORD, DWORD) override {
        return S_OK;
    }
    HRESULT DVX_STDCALL DeleteFieldComboBoxItem(ICredentialProviderCredential*, DWORD, DWORD) override { return S_OK; }
    HRESULT DVX_STDCALL AppendFieldComboBoxItem(ICredentialProviderCredential*, DWORD, PCWSTR) override { return S_OK; }
    HRESULT DVX_STDCALL SetFieldSubmitButton(ICredentialProviderCredential*, DWORD, DWORD) override { return S_OK; }
    HRESULT DVX_STDCALL OnCreatingWindow(HWND* w) override {
        if (w) *w = nullptr;
        return S_OK;
    }
    ULONG refs = 1;
};

// The statuses Windows reports after a logon, an unlock or a change.
constexpr std::uint32_t statuses[][2] = {
    {0, 0},
    {0xC000006D, 0},           // logon failure
    {0xC000006E, 0xC0000072},  // account disabled
    {0xC000006E, 0xC0000071},  // password expired
    {0xC0000224, 0},           // password must change
    {0xC000006A, 0},           // wrong password (change)
    {0xC000006D, 0xC000006A},
    {0x80000005, 0},           // a warning
};

struct Setup {
    std::shared_ptr<fuzz::PerturbedDriver> driver;
    fuzz::RegistrySnapshot registry;
};

// A remembered account for the unlock, kept encrypted in the registry like the module keeps it.
void remember(const char16_t* user, const char16_t* password, const char16_t* domain) {
    std::vector<std::uint8_t> blob(dvx::sso::sso_blob_size);
    dvx::sso::load_sso_data(blob.data(), dvx::sso::sso_blob_size);
    dvx::sso::update_gina_data(blob.data(), dvx::sso::sso_blob_size, user, password, domain, 1, 1);
    dvx::sso::save_sso_data(blob.data(), dvx::sso::sso_blob_size);
}

Setup& setup() {
    static Setup s = [] {
        Setup made;
        made.driver = fuzz::PerturbedDriver::install(dvx::sim::secdrv::demo_config("Software", "alice", "Secret12"));
        dvx::host::machine().set_session_user(u"alice", computer);
        remember(u"alice", stored_password, u"");
        dvx::module::reset_process_state();
        made.registry = fuzz::RegistrySnapshot(dvx::platform::hkey_local_machine, "Software\\Brenhold");
        return made;
    }();
    return s;
}

// Whether a text the person typed outside the password fields held the secret mark: the log
// is then not searched for it.
struct Typed {
    bool mark_outside_passwords = false;
    void note(const std::u16string& text) {
        mark_outside_passwords = mark_outside_passwords || text.find(fuzz::secret_mark16) != std::u16string::npos;
    }
};

bool is_password_field(std::uint32_t cpus, std::uint32_t field) {
    if (cpus == CPUS_UNLOCK_WORKSTATION) return field == 4 || field == 7;
    if (cpus == CPUS_CHANGE_PASSWORD) return field >= 4 && field <= 6;
    return field == 4 || (field >= 14 && field <= 16);
}

std::u16string latin1(std::span<const std::uint8_t> bytes) {
    std::u16string text;
    for (std::uint8_t b : bytes) {
        if (b == 0) break;
        text.push_back(static_cast<char16_t>(b));
    }
    return text;
}

void act(ICredentialProviderCredential* tile, std::uint32_t cpus, fuzz::Cursor& in, Typed& typed) {
    auto& ui = dvx::host::ui_model();
    switch (in.byte() % 6) {
        case 0: {  // type into a field
            const std::uint32_t field = in.byte() % 18;
            std::u16string text = latin1(in.take(in.byte()));
            // A long text: the byte after the length repeats the text's last character.
            if (text.size() == 255) text.append(in.byte() * 4u, text.back());
            tile->SetStringValue(field, text.c_str());
            if (!is_password_field(cpus, field)) typed.note(text);
            break;
        }
        case 1: tile->SetComboBoxSelectedValue(8, in.byte() % 4); break;
        case 2: tile->SetCheckboxValue(6, in.byte() % 2); break;
        case 3: tile->CommandLinkClicked(in.byte() % 18); break;
        case 4: {  // the next dialog: type into one of its edits (a name, maybe), or press a button
            const std::uint8_t id = in.byte();
            if (id % 2) {
                std::u16string text = latin1(in.take(in.byte() % 40));
                typed.note(text);
                ui.type(1000 + id % 64, std::move(text));
            } else {
                ui.click(id % 8 < 3 ? id % 8 : 1000 + id % 64);
            }
            break;
        }
        default: ui.answer(in.byte() % 8); break;  // the next message box
    }
}

// The account a request must name: the user-name field split at its first backslash or at sign.
struct Account {
    std::u16string domain, user;
};
Account expected_account(const std::u16string& text) {
    const std::size_t at = text.find_first_of(u"\\@");
    if (at == std::u16string::npos) return {computer, text};
    if (at == 0) return {};
    if (text[at] == u'@') return {u"", text};
    return {text.substr(0, at), text.substr(at + 1)};
}

// The field a scenario takes the account from, or none (the unlock uses the stored one).
int account_field(std::uint32_t cpus, bool change_page) {
    if (cpus == CPUS_UNLOCK_WORKSTATION) return -1;
    return change_page ? static_cast<int>(dvx::provider::field_change_user) : static_cast<int>(dvx::provider::field_user);
}

// Asks for the serialization and checks what it hands Windows.
void run_serialization(ICredentialProviderCredential* tile, std::uint32_t cpus) {
    const bool change_page = cpus == CPUS_LOGON && dvx::logon::logon_flags().password_must_change;
    const int field = account_field(cpus, change_page);
    std::u16string name;
    if (PWSTR value = nullptr; field >= 0 && tile->GetStringValue(static_cast<DWORD>(field), &value) == S_OK) {
        name = value;
        dvx::platform::task_mem_free(value);
    }
    CREDENTIAL_PROVIDER_GET_SERIALIZATION_RESPONSE response = CPGSR_NO_CREDENTIAL_NOT_FINISHED;
    CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION out{};
    PWSTR text = nullptr;
    CREDENTIAL_PROVIDER_STATUS_ICON icon = CPSI_NONE;
    const HRESULT hr = tile->GetSerialization(&response, &out, &text, &icon);
    if (text) dvx::platform::task_mem_free(text);
    const bool handed = hr == S_OK && response == CPGSR_RETURN_CREDENTIAL_FINISHED;
    if (!handed) {
        fail_if(out.rgbSerialization != nullptr || out.cbSerialization != 0);
        return;
    }
    fail_if(out.rgbSerialization == nullptr);
    {
        lsa::Request request;
        fail_if(lsa::decode_request({out.rgbSerialization, out.cbSerialization}, &request) != lsa::DecodeStatus::ok);
        if (field >= 0) {
            const Account want = expected_account(name);
            fail_if(request.user != want.user || request.domain != want.domain);
        }
    }
    std::fill_n(out.rgbSerialization, out.cbSerialization, std::uint8_t{0});
    dvx::platform::task_mem_free(out.rgbSerialization);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::install_fuzz_machine(fuzz::Log::in_memory, {"", false, "PC1"});
    setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Setup& s = setup();
    fuzz::begin_input();
    s.registry.restore();
    s.driver->begin(nullptr);
    dvx::module::reset_process_state();
    fuzz::Cursor in(data, size);
    const std::uint8_t scenario = in.byte();
    const std::uint32_t cpus = scenario % 4u + 1;
    fuzz::set_debug_lines(scenario & 0x80);

    // The provider as the logon user interface gets it: the class object, then an instance.
    ICredentialProvider* provider = nullptr;
    IClassFactory* factory = nullptr;
    fail_if(dvx::module::dll_get_class_object(CLSID_DorvanixProvider, IID_IClassFactory,
                                              reinterpret_cast<void**>(&factory)) != S_OK);
    fail_if(factory->CreateInstance(nullptr, IID_ICredentialProvider, reinterpret_cast<void**>(&provider)) != S_OK);
    factory->Release();
    ICredentialProviderCredential* tile = nullptr;
    Events events;
    Typed typed;
    if (provider->SetUsageScenario(static_cast<CREDENTIAL_PROVIDER_USAGE_SCENARIO>(cpus), 0) == S_OK && provider->GetCredentialAt(0, &tile) == S_OK) {
        tile->Advise(&events);
        for (int round = 0; round < 2 && (round == 0 || !in.empty()); ++round) {
            BOOL auto_logon = 0;
            tile->SetSelected(&auto_logon);
            for (int n = in.byte() % 9; n > 0; --n) act(tile, cpus, in, typed);
            run_serialization(tile, cpus);
            const std::uint8_t pick = in.byte();
            std::uint32_t status = statuses[pick % std::size(statuses)][0];
            std::uint32_t sub = statuses[pick % std::size(statuses)][1];
            if (pick >= 0xF0) {
                status = in.le32();
                sub = in.le32();
            }
            PWSTR text = nullptr;
            CREDENTIAL_PROVIDER_STATUS_ICON icon = CPSI_NONE;
            tile->ReportResult(static_cast<NTSTATUS>(status), static_cast<NTSTATUS>(sub), &text, &icon);
            if (text) dvx::platform::task_mem_free(text);
        }
        tile->UnAdvise();
        tile->Release();
    }
    provider->Release();
    fail_if(dvx::module::dll_can_unload_now() != S_OK);  // every object the module made is gone
    // The passwords typed and the remembered one all carry the secret mark.
    if (!typed.mark_outside_passwords) fail_if(fuzz::log_holds_mark());
    dvx::module::reset_process_state();
    fail_if(dvx::host::task_memory_blocks() != 0);
    fail_if(dvx::host::open_device_handles() != 0 || dvx::host::open_registry_keys() != 0);
    fuzz::end_input();
    return 0;
}
