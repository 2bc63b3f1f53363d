// Initialisation of the tile: the layout's descriptors and states, and the field strings.
#include <algorithm>
#include <new>

#include "diag/log.h"
#include "logon/default_user.h"
#include "logon/logon_policy.h"
#include "logon/password_state.h"
#include "provider/credential.h"
#include "provider/provider_checks.h"
#include "sso/sso_store.h"

namespace dvx::provider {

using namespace com;

namespace {

// Buffer size in bytes, so the name buffers below hold 512 char16_t, zero-filled.
constexpr std::uint32_t default_user_bytes = 1024;

std::u16string tr(const char* english) { return translate_label(english); }

// The name is read into a zeroed buffer and returned up to its first zero, so a failed read gives
// an empty name.
std::u16string default_user() {
    char16_t name[default_user_bytes / sizeof(char16_t)] = {};
    logon::get_default_user(name, default_user_bytes);
    return name;
}

// The SSO store's preselected account (1-based, 0 none).
std::uint32_t preselected_item() {
    // A failed selection counts as no preselection, so the caller falls back to manual logon.
    std::uint32_t index = 0;
    if (!sso::select_default_sso_account(&index)) return 0;
    return index;
}

const sso::sso_account* account_of(std::uint32_t item) {
    // Items are 1-based with 0 meaning manual logon; the store is 0-based, so item 2 reads account
    // 1.
    return item == 0 ? nullptr : sso::sso_account_at(static_cast<int>(item - 1));
}

}  // namespace

HRESULT MyCredential::Initialize(std::uint32_t scenario, std::span<const FieldDescriptor> descriptors,
                                 std::span<const FieldState> states) noexcept {
    diag::debug_line("Credential::Initialize()");
    try {
        scenario_ = scenario;
        // The copied layout is the shortest of the two spans and the tile's capacity, so a longer
        // layout is cut rather than overrun. For example, 9 descriptors and 9 states copy 9
        // fields.
        field_count_ = static_cast<std::uint32_t>(std::min({descriptors.size(), states.size(), tile_field_count}));
        for (std::uint32_t i = 0; i < field_count_; ++i) {
            descriptors_[i].d = descriptors[i];
            // A field without a label gets an empty translated label instead of a null.
            descriptors_[i].label = descriptors[i].label ? tr(descriptors[i].label) : std::u16string();
            if (descriptors[i].label)
                diag::debug_line("FieldDescryptorCopy FieldID=%lu %S", descriptors[i].id, descriptors_[i].label.c_str());
            if (scenario == CPUS_UNLOCK_WORKSTATION || scenario == CPUS_CHANGE_PASSWORD)
                diag::debug_line("Field descriptor %d", i);
            states_[i] = states[i];
        }
        // Any scenario other than unlock or change-password gets the logon strings.
        if (scenario == CPUS_UNLOCK_WORKSTATION)
            fill_unlock_fields();
        else if (scenario == CPUS_CHANGE_PASSWORD)
            fill_change_fields();
        else
            fill_logon_fields();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    diag::debug_line("Credential::Initialize() completed.");
    return S_OK;
}

void MyCredential::fill_logon_fields() {
    // Every mark is reset to untouched, so the interface's first echo of each text is taken as the
    // screen filling it and not as typing.
    fields_.edit_marks.fill(mark_untouched);
    std::uint32_t item = preselected_item();
    // During password synchronisation with no preselected account, the first stored account is
    // forced and made the default user. This must happen before default_user() below, which then
    // returns that account's name.
    if (logon::password_sync_required() && item == 0 && sso::sso_account_count() >= 1) {
        item = 1;
        diag::debug_line("For password synchronization, always set the default user to the stored user.");
        logon::set_default_user(sso::sso_account_name(0));
    }
    const std::u16string user = default_user();
    set_field_string(field_title, u"Dorvanix");
    set_field_string(field_subtitle, tr("Single Sign On"));
    set_field_string(field_user, user);
    set_field_string(field_password, u"");
    // A stored account's password fills the password box and is kept as the secret for the shown
    // name. That makes edit_password refill it only while this name is in the user box.
    if (const sso::sso_account* account = account_of(item)) {
        set_field_string(field_password, account->password);
        keep_account_secret(user, account->password.c_str());
        stored_account_chosen_ = 1;
    }
    // 0 here means manual logon; otherwise it is the 1-based list item that filled the fields.
    selected_item_ = item;
    set_field_string(field_submit, u"Submit");
    set_field_string(field_remember, tr("Remember this credential"));
    set_field_string(field_logon_as, tr("Logon as:"));
    set_field_string(field_accounts, u"Combobox");
    set_field_string(field_domain_link, tr("How do I log on to another domain?"));
    set_field_string(field_change_title, tr("Change Windows Password"));
    set_field_string(field_change_subtitle, tr("Change Windows Password"));
    set_field_string(field_change_user, user);
    for (std::uint32_t id : {field_old_password, field_new_password, field_confirm_password}) set_field_string(id, u"");
    set_field_string(field_options_link, tr("Options..."));
}

// The change-password layout uses plain field ids. A stored account fills field 4 here but keeps
// no secret.
void MyCredential::fill_change_fields() {
    const std::uint32_t item = preselected_item();
    set_field_string(1, u"Dorvanix");
    set_field_string(2, tr("Change Windows Password"));
    set_field_string(3, default_user());
    set_field_string(4, u"");
    if (const sso::sso_account* account = account_of(item)) {
        set_field_string(4, account->password);
        stored_account_chosen_ = 1;
    }
    for (std::uint32_t id : {5u, 6u, 7u}) set_field_string(id, u"");
    set_field_string(8, tr("Options..."));
}

// Unlock starts with no stored account and automatic logon off; select_unlock fills fields 4 and 6
// again when the tile is selected.
void MyCredential::fill_unlock_fields() {
    set_field_string(1, tr("Single Sign On"));
    set_field_string(2, u"Dorvanix");
    set_field_string(3, tr("Please provide your Windows user name and password"));
    set_field_string(4, u"");
    set_field_string(5, tr("Please click on the arrow to unlock"));
    set_field_string(6, u"");
    set_field_string(7, u"");
    stored_account_chosen_ = 0;
    set_auto_logon(0);
}

}  // namespace dvx::provider
