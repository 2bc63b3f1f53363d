// What the user does on the tile: typing (told apart from the tile's own changes by the edit
// marks) and choosing a stored account in the "Logon as:" list.
#include "diag/log.h"
#include "logon/logon_flags.h"
#include "logon/password_state.h"
#include "provider/com_strings.h"
#include "provider/credential.h"
#include "util/guard.h"
#include "provider/provider_checks.h"
#include "provider/usage_scenario.h"
#include "sso/sso_store.h"

namespace dvx::provider {

using namespace com;

namespace {

// Upper bound on any text taken from the interface; the count stops here, so the loop never runs
// past it.
constexpr std::size_t longest_field_text = 65535;

// The length of a text from the logon user interface; false for one of 65535 characters or more.
bool bounded_length(PCWSTR text, std::size_t* length) {
    // For example, a 64-character text stores 64 and returns true; a text reaching 65535
    // characters returns false and leaves *length unset.
    std::size_t n = 0;
    while (text[n]) {
        if (++n >= longest_field_text) return false;
    }
    *length = n;
    return true;
}

std::uint32_t preselected_item() {
    // The same 1-based item, with 0 for none, that credential_init.cpp computes.
    std::uint32_t index = 0;
    if (!sso::select_default_sso_account(&index)) return 0;
    return index;
}

// The account name the kept secret was kept for.
std::u16string& secret_owner() {
    // One owner shared by every tile in the module, matching the single secret that logon keeps.
    static std::u16string owner;
    return owner;
}

}  // namespace

void keep_account_secret(std::u16string_view account, const char16_t* password) {
    // The secret and its owner are always replaced together, so one cannot outlive the other's
    // account.
    logon::keep_secret(password);
    secret_owner().assign(account);
}

const char16_t* kept_secret_for(std::u16string_view account) {
    const char16_t* secret = logon::kept_secret();
    // The secret comes back only for an exact, non-empty name match. For example, a secret kept
    // for alice asked for bob returns null.
    return secret && !account.empty() && secret_owner() == account ? secret : nullptr;
}

HRESULT MyCredential::SetStringValue(DWORD field, PCWSTR value) {
    return util::guarded([&]() -> HRESULT {
    const bool edit = is_type(field, CPFT_EDIT_TEXT);
    const bool password = is_type(field, CPFT_PASSWORD_TEXT);
    std::size_t length = 0;
    // Only edit and password fields are written, and only with non-null text under the length
    // bound.
    if (field >= tile_field_count || (!edit && !password) || !value || !bounded_length(value, &length))
        return E_INVALIDARG;
    // The edit marks are followed only on the logon page; other scenarios just store the text.
    if (get_usage_scenario() == CPUS_LOGON) {
        // The prior mark is read before any update, because both edit helpers decide on the state
        // the field was in before this text.
        const std::uint32_t mark = edit_mark(field);
        if (edit) {
            edit_user_name(mark, std::u16string_view(value, length));
            edit_mark(field) = mark_typed;
        } else {
            edit_password(field, mark);
        }
    }
    // The text is stored after the mark handling in every case, including the interface's echo of
    // the tile's own change.
    set_field_string(field, std::u16string_view(value, length));
    return S_OK;
    }, E_OUTOFMEMORY);
}

void MyCredential::edit_user_name(std::uint32_t mark, std::u16string_view typed) {
    // The name box's first text is the screen taking the name the tile shows. Any other name
    // while a stored account's password is kept is the user's own: that password must not stay
    // in the password box for it.
    if (mark == mark_untouched && (!logon::kept_secret() || kept_secret_for(typed))) return;
    // The name is now the user's own, so the stored account no longer applies.
    stored_account_chosen_ = 0;
    if (logon::kept_secret()) {
        // The mark is set to accepted before clearing, so the interface's echo of the empty
        // password goes to edit_password's last branch instead of being taken as a first fill.
        edit_mark(field_password) = mark_accepted;
        set_string(field_password, u"");
        logon::destroy_secret();
    }
    // Any change of name makes the next logon authenticate again.
    logon::set_need_authentication(1);
}

void MyCredential::edit_password(std::uint32_t field, std::uint32_t mark) {
    // Marks move forward on each text: untouched becomes typed, typed becomes accepted (with a
    // possible refill), and filled becomes accepted. Any text arriving on an accepted field is the
    // user's own typing.
    switch (mark) {
        case mark_untouched:
            diag::debug_line("Keep the cached password.");
            edit_mark(field) = mark_typed;
            break;
        case mark_typed:
            diag::debug_line("Keep the cached password.");
            edit_mark(field) = mark_accepted;
            // Only for the account the secret was kept for: never another user's password.
            if (const char16_t* secret = kept_secret_for(field_string(field_user))) {
                diag::debug_line("The system automatically fill in the password");
                // The mark is set to filled before setting the text, so the echo of this refill
                // goes through the mark_filled case.
                edit_mark(field_password) = mark_filled;
                // Straight from the kept secret: no plain copy left behind on the heap.
                set_string(field_password, std::u16string_view(secret));
            }
            break;
        case mark_filled:
            // The echo of a tile fill asks for authentication unless automatic logon is on.
            if (auto_logon_)
                diag::debug_line("Auto logon do not need an extra authentication.");
            else
                logon::set_need_authentication(1);
            edit_mark(field) = mark_accepted;
            break;
        default:
            // Typing drops the stored account. With a kept secret and automatic logon on, no extra
            // authentication is demanded.
            stored_account_chosen_ = 0;
            if (logon::kept_secret()) {
                diag::debug_line("SetStringValue->Auto logon: %d", auto_logon_);
                if (auto_logon_) break;
            }
            logon::set_need_authentication(1);
            break;
    }
}

HRESULT MyCredential::GetComboBoxValueCount(DWORD field, DWORD* count, DWORD* selected) {
    return util::guarded([&]() -> HRESULT {
    if (is_type(field, CPFT_COMBOBOX) && count && selected) {
        // The list is the stored accounts plus item 0 for manual logon, so 2 accounts give a count
        // of 3.
        const std::uint32_t item = preselected_item();
        *selected = item;
        *count = sso::sso_account_count() + 1;
        if (item != 0) {
            if (const sso::sso_account* account = sso::sso_account_at(static_cast<int>(item - 1))) {
                // The fields are refreshed locally without telling the interface, since this only
                // answers a query. A wrong field or null output still returns S_OK with nothing
                // set.
                set_field_string(field_user, sso::sso_account_name(static_cast<int>(item - 1)));
                set_field_string(field_password, account->password);
            }
        }
    }
    diag::debug_line("Credential::GetComboBoxValueCount(dwFieldID: %lu, pcItems: %lu, pdwSelectedItem: %lu)", field,
                     count ? *count : 0u, selected ? *selected : 0u);
    return S_OK;
    }, E_OUTOFMEMORY);
}

HRESULT MyCredential::GetComboBoxValueAt(DWORD field, DWORD item, PWSTR* value) {
    // Items run from 0 to the account count inclusive, because item n is account n-1.
    if (!is_type(field, CPFT_COMBOBOX) || !value || item > sso::sso_account_count()) return E_INVALIDARG;
    const HRESULT hr = item == 0 ? com_strdup(translate_label("Manual logon"), value)
                                 : com_strdup(sso::sso_account_name(static_cast<int>(item - 1)), value);
    diag::debug_line("Credential::GetComboBoxValueAt(dwFieldID: %lu, dwItem: %lu, ppwszItem: %S)", field, item,
                     hr == S_OK ? *value : u"");
    return hr;
}

HRESULT MyCredential::SetComboBoxSelectedValue(DWORD field, DWORD item) {
    return util::guarded([&]() -> HRESULT {
    diag::debug_line("Credential::SetComboBoxSelectedValue(dwFieldID: %lu, dwSelectedItem: %lu)", field, item);
    // The stored choice is dropped before the type check, so even a rejected call clears it.
    stored_account_chosen_ = 0;
    if (!is_type(field, CPFT_COMBOBOX)) return E_INVALIDARG;
    selected_item_ = item;
    if (item == 0) {
        diag::debug_line("Manual logon");
        // The user mark becomes untouched so the echo of the new name counts as the screen filling
        // it. The password mark becomes accepted so the echo of the empty password counts as a
        // change.
        edit_mark(field_user) = mark_untouched;
        set_string(field_user, u"");
        edit_mark(field_password) = mark_accepted;
        set_string(field_password, u"");
        logon::destroy_secret();
        logon::set_need_authentication(1);
    } else if (const sso::sso_account* account = sso::sso_account_at(static_cast<int>(item - 1))) {
        const std::u16string name = sso::sso_account_name(static_cast<int>(item - 1));
        edit_mark(field_user) = mark_untouched;
        set_string(field_user, name);
        // The filled mark routes the password echo through mark_filled. The secret is kept with
        // exactly the name just shown.
        edit_mark(field_password) = mark_filled;
        set_string(field_password, account->password);
        keep_account_secret(name, account->password.c_str());
        logon::set_need_authentication(1);
    }
    return S_OK;
    }, E_OUTOFMEMORY);
}

}  // namespace dvx::provider
