// ReportResult: Windows' verdict on the credential. Known failures become a status text; a
// success stores the account (SSO store, stored credential, default user) and keeps the
// Dorvanix password in step; an expired password turns the logon tile to its change page.
#include <cstring>

#include "diag/catalogue.h"
#include "diag/error_text.h"
#include "diag/log.h"
#include "dialogs/dialog_frame.h"
#include "logon/default_user.h"
#include "logon/logon_flags.h"
#include "logon/password_state.h"
#include "logon/password_sync.h"
#include "logon/stored_credential.h"
#include "logon/user_id.h"
#include "module/module_state.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "provider/com_strings.h"
#include "provider/credential.h"
#include "provider/usage_scenario.h"
#include "sso/sso_store.h"
#include "util/registry.h"
#include "util/wipe.h"

namespace dvx::provider {

using namespace com;

namespace {

// The status and substatus are compared as unsigned 32-bit values, so negative NTSTATUS failures
// show up as these high-bit constants.
constexpr std::uint32_t status_logon_failure = 0xC000006Du;
constexpr std::uint32_t status_account_restriction = 0xC000006Eu;
constexpr std::uint32_t status_account_disabled = 0xC0000072u;
constexpr std::uint32_t status_password_expired = 0xC0000071u;
constexpr std::uint32_t error_password_must_change = 1907;
// Compared with the low ten bits of the system default language id, which hold the primary
// language.
constexpr std::uint16_t lang_italian = 0x10;

// A table row matches only when both status and substatus are equal. Its English text goes through
// translation and the icon is shown beside it.
struct StatusRow {
    std::uint32_t status, substatus;
    const char* text;
    CREDENTIAL_PROVIDER_STATUS_ICON icon;
};

constexpr StatusRow status_rows[] = {
    {status_logon_failure, 0, "The user name or password is incorrect.", CPSI_ERROR},
    {status_account_restriction, status_account_disabled, "The account is disabled.", CPSI_WARNING},
};

// A linear search that returns the row index, or -1. A logon failure carrying any nonzero
// substatus finds no row, so no status text is shown for it.
int status_row(std::uint32_t status, std::uint32_t substatus) {
    for (int i = 0; i < static_cast<int>(std::size(status_rows)); ++i)
        if (status_rows[i].status == status && status_rows[i].substatus == substatus) return i;
    return -1;
}

}  // namespace

// Working state for one ReportResult call, built fresh each time. The helpers expect sso to be
// loaded, and time_low/time_high to be set, before update_account or save_sso run.
struct MyCredential::Outcome {
    std::uint32_t status = 0, substatus = 0, cpus = 0, win32_error = 0;
    bool change_page = false;
    std::array<char16_t, 512> default_user{};
    std::array<char16_t, 512> user{};
    std::array<char16_t, 256> domain{};
    util::SecretArray<char16_t, 512> password;
    util::SecretArray<std::uint8_t, sso::sso_blob_size> sso;
    // The status of reading the store: saving is only safe over accounts that were read (or
    // when nothing was stored yet); a blob rebuilt after a failed read would replace them all.
    std::uint32_t sso_read = 0;
    std::uint32_t time_low = 0, time_high = 0;

    // Overwrites domain and user from a combined user id. The capacities passed are element counts
    // (256 and 512).
    void split(const char16_t* text) {
        std::uint32_t d = static_cast<std::uint32_t>(domain.size()), u = static_cast<std::uint32_t>(user.size());
        logon::split_user_id(text, domain.data(), &d, user.data(), &u);
    }
    // Unlike split, this passes byte sizes (sizeof) as the capacities, not element counts.
    void load_credential() {
        logon::load_credential(user.data(), sizeof user, password.bytes.data(), sizeof password.bytes,
                               domain.data(), sizeof domain);
    }
    // Writes the account into the in-memory blob with the current domain and time stamp. Nothing
    // reaches storage until save_sso succeeds.
    void update_account(const char16_t* name, const char16_t* secret) {
        sso::update_gina_data(sso.bytes.data(), sso::sso_blob_size, name, secret, domain.data(), time_low, time_high);
    }
    void save_sso() {
        if (sso_read != 0 && sso_read != platform::error_file_not_found) {
            diag::log_line("SSO data is not saved: the stored accounts could not be read (status: %lu).", sso_read);
            return;
        }
        sso::save_sso_data(sso.bytes.data(), sso::sso_blob_size);
    }
    // Refreshes the account in the store when it is there already.
    void refresh_if_known(const char16_t* name, const char16_t* secret) {
        std::uint32_t length = 0;
        // The lookup uses the name as given, but the update below writes under user. So split must
        // already have run on this same name, or another entry is refreshed.
        if (sso::find_sso_account(sso.bytes.data(), sso::sso_blob_size, name, &length) == sso::sso_not_found) {
            diag::debug_line("%S not found in SSO data.", name);
            return;
        }
        diag::debug_line("%S found in SSO data.", name);
        update_account(user.data(), secret);
        save_sso();
    }
};

// Always returns S_OK. The out parameters are reset first, so they stay defined when no row
// matches or memory runs out. The order is: load the store and default user, describe the status,
// find the account, clear the password on failure, stamp the time, record success or failure, turn
// auto logon off, then handle expiry.
HRESULT MyCredential::ReportResult(NTSTATUS status, NTSTATUS substatus, PWSTR* status_text,
                                   CREDENTIAL_PROVIDER_STATUS_ICON* icon) {
    diag::debug_line("Credential::ReportResult()");
    if (status_text) *status_text = nullptr;
    if (icon) *icon = CPSI_NONE;
    try {
        Outcome o;
        o.status = static_cast<std::uint32_t>(status);
        o.substatus = static_cast<std::uint32_t>(substatus);
        o.cpus = get_usage_scenario();
        // The logon tile is on its change-password page while the password_must_change flag is
        // set. Every later branch tests this before the plain logon case.
        o.change_page = o.cpus == CPUS_LOGON && logon::logon_flags().password_must_change;
        // The read status is kept for save_sso rather than checked here, so a failed read still
        // lets the rest of the report run.
        o.sso_read = sso::load_sso_data(o.sso.bytes.data(), sso::sso_blob_size);
        logon::get_default_user(o.default_user.data(), sizeof o.default_user);
        diag::debug_line("default_user: %S", o.default_user.data());
        describe_status(o, status_text, icon);
        find_account(o);
        // Negative values are NTSTATUS failures. A positive informational status skips this block,
        // but it still takes the failure branch below, because only zero counts as success.
        if (status < 0) {
            o.win32_error = diag::ntstatus_to_dos_error(o.status);
            diag::log_error(o.win32_error, "Logon failed.");
            // Only the screen is emptied now; the field string follows when the interface echoes
            // it, so the bookkeeping below still sees the password that was tried.
            // Its echo is the tile's own change, not the user's typing.
            if ((o.cpus == CPUS_LOGON || o.cpus == CPUS_CREDUI) && events_) {
                edit_mark(field_password) = mark_accepted;
                events_->SetFieldString(this, field_password, u"");
            }
        }
        // The FILETIME is split into its low and high 32-bit halves, which update_account stores
        // with the account.
        const std::uint64_t now = platform::system_time_as_filetime();
        o.time_low = static_cast<std::uint32_t>(now);
        o.time_high = static_cast<std::uint32_t>(now >> 32);
        // Both keys are created before any later step writes values under the provider key.
        util::create_registry_key(platform::hkey_local_machine, "Software\\Brenhold");
        util::create_registry_key(platform::hkey_local_machine, util::key_provider);
        if (o.status == 0) {
            record_success(o);
        } else {
            // After any failure, the stored credential can be reused only once the user is
            // authenticated again. A wrong password at unlock also makes the next unlock ask for
            // the Windows password.
            logon::set_need_authentication(1);
            diag::debug_line("Logon failed. To use the stored credential later, the user need to be authenticated.");
            if (o.status == status_logon_failure && o.cpus == CPUS_UNLOCK_WORKSTATION)
                logon::set_windows_password_required(1);
        }
        // Turned off after every outcome. finish_change may set it back to 1 when a password
        // change has just completed.
        set_auto_logon(0);
        handle_expiry(o);
    } catch (const std::bad_alloc&) {
        diag::log_line("Credential::ReportResult() ran out of memory.");
    }
    // Reset outside the try block, so it runs even when memory ran out.
    module::module_state().after_reboot_flag = 0;
    diag::debug_line("Credential::ReportResult() ended.");
    diag::debug_line("---------------------------------");
    diag::debug_line("");
    return S_OK;
}

// Text and icon are filled only when both pointers exist and a row matched. On an Italian system
// the text is used only if translation changed it; elsewhere it is always used. The icon is set
// only after the string copy succeeded.
void MyCredential::describe_status(Outcome& o, PWSTR* status_text, CREDENTIAL_PROVIDER_STATUS_ICON* icon) {
    const int row = status_row(o.status, o.substatus);
    diag::debug_line("dwStatusInfo = %ld (0x%X)", row, static_cast<std::uint32_t>(row));
    if (row >= 0 && status_text && icon) {
        const StatusRow& r = status_rows[row];
        const char* translated = diag::translate_text(r.text);
        const bool italian = (platform::system_default_language_id() & 0x3FF) == lang_italian;
        if (!italian || std::strcmp(translated, r.text) != 0) {
            if (com_strdup(dialogs::translated(r.text).c_str(), status_text) == S_OK) *icon = r.icon;
        }
    }
    diag::debug_line("---------------------------------------");
    diag::debug_line("NTSTATUS Status = 0x%X", o.status);
    diag::debug_line("NTSTATUS Substatus = 0x%X", o.substatus);
    diag::debug_line("---------------------------------------");
    diag::debug_line("Usage scenario: %lu", o.cpus);
}

// Fills user and domain from the source that fits the scenario. That is the change-user field on
// the change page, the cached credential on auto logon, the default user on unlock, and otherwise
// the user field.
void MyCredential::find_account(Outcome& o) {
    if (o.change_page) {
        diag::debug_line("ReportResult->Logon->Change password");
        diag::debug_line("Windows user:");
        o.split(field_string(field_change_user));
        diag::log_line("Change password for the following Windows user: %S", field_string(field_change_user));
    } else if (o.cpus == CPUS_LOGON) {
        diag::debug_line("ReportResult->Logon");
        if (auto_logon_) {
            diag::debug_line("Auto logon. Load credential from cache.");
            o.load_credential();
            diag::debug_line("User id: %S", o.user.data());
        } else {
            diag::debug_line("Windows user: %S", field_string(field_user));
            o.split(field_string(field_user));
        }
    } else if (o.cpus == CPUS_UNLOCK_WORKSTATION) {
        o.split(o.default_user.data());
    } else {
        o.split(field_string(field_user));
    }
}

// Runs only for status 0. Fields 3 to 7 are the raw field ids of the unlock and change-password
// tiles. A zero from the password sync in the change scenario brings up the message that the two
// passwords now differ.
void MyCredential::record_success(Outcome& o) {
    if (o.change_page) {
        o.refresh_if_known(field_string(field_change_user), field_string(field_new_password));
        logon::set_default_user(field_string(field_change_user));
        logon::save_credential(o.user.data(), field_string(field_new_password), o.domain.data());
        logon::synchronize_password_wide(o.user.data(), field_string(field_new_password),
                                         field_string(field_old_password));
    } else if (o.cpus == CPUS_LOGON) {
        record_logon(o);
    } else if (o.cpus == CPUS_UNLOCK_WORKSTATION) {
        diag::debug_line("Successfully unlock workstation");
        // Only when an earlier failed unlock asked for the Windows password. The store entry is
        // refreshed with that typed password, and the flag is cleared.
        if (logon::logon_flags().windows_password_required == 1) {
            o.split(field_string(6));
            o.refresh_if_known(field_string(6), field_string(7));
            logon::set_windows_password_required(0);
        }
    } else if (o.cpus == CPUS_CHANGE_PASSWORD) {
        o.split(field_string(3));
        o.refresh_if_known(field_string(3), field_string(5));
        logon::save_credential(o.user.data(), field_string(5), o.domain.data());
        if (logon::synchronize_password_wide(o.user.data(), field_string(5), field_string(4)) == 0)
            dialogs::show_message(
                "Your Windows password has been successfully changed, but your Dorvanix\xAE password remains intact. "
                "Your Dorvanix\xAE password is different from your Windows password now.",
                0x50030);
    }
}

// On auto logon the cached credential is also written into the fields, so every step after this
// reads the cached password from field_password. The account is always updated in memory, but it
// is saved only when remember_ is set and this is not auto logon.
void MyCredential::record_logon(Outcome& o) {
    if (auto_logon_) {
        diag::debug_line("Auto logon. Load cached credential");
        o.load_credential();
        diag::debug_line("Default User id: %S", o.user.data());
        set_field_string(field_user, o.user.data());
        set_field_string(field_password, o.password.bytes.data());
    }
    o.update_account(o.user.data(), field_string(field_password));
    if (remember_ && !auto_logon_) o.save_sso();
    if (logon::is_local_user(o.domain.data())) {
        diag::debug_line("Local machine user.");
        logon::set_default_user(o.user.data());
    } else {
        diag::debug_line("Domain controller user.");
        const std::u16string name = std::u16string(o.domain.data()) + u"\\" + o.user.data();
        logon::set_default_user(name.c_str());
    }
    logon::save_credential(o.user.data(), field_string(field_password), o.domain.data());
    logon::synchronize_password_wide(o.user.data(), field_string(field_password), nullptr);
}

// Expiry is either the mapped Win32 error 1907, or an account restriction whose substatus is
// password expired. On logon, the tried password is saved and the change page is prefilled with
// the default user. The must-change flag is set in every scenario. Without expiry, a successful
// report while the flag is set completes the change.
void MyCredential::handle_expiry(Outcome& o) {
    const bool expired = o.win32_error == error_password_must_change ||
                         (o.status == status_account_restriction && o.substatus == status_password_expired);
    if (expired) {
        if (o.cpus == CPUS_LOGON) {
            logon::save_credential(o.user.data(), field_string(field_password), o.domain.data());
            // Marked untouched so that the tile's own echo of the prefilled name is not taken as
            // the user's typing.
            edit_mark(field_change_user) = mark_untouched;
            set_string(field_change_user, o.default_user.data());
            // The account is remembered under the user id and domain of the attempt; the default
            // user may already carry the domain, and the store adds it to the name itself.
            o.update_account(o.user.data(), field_string(field_password));
            if (remember_) o.save_sso();
        }
        logon::set_password_must_change(1);
    } else if (logon::logon_flags().password_must_change && o.status == 0) {
        finish_change(o);
    }
}

// Reloads the default user, because the success path may have just changed it. It then moves the
// new password into the logon field and hands the pending new password to keep_account_secret
// before destroying it. Finally auto logon is turned back on with no extra authentication.
void MyCredential::finish_change(Outcome& o) {
    diag::log_line("Windows password has been changed successfully.");
    logon::get_default_user(o.default_user.data(), sizeof o.default_user);
    // The name's echo must be known for the tile's own: taken for typing, it would drop the new
    // password kept below.
    edit_mark(field_user) = mark_untouched;
    set_string(field_user, o.default_user.data());
    diag::debug_line("Set user id: %S", field_string(field_user));
    set_field_string(field_password, field_string(field_new_password));
    logon::set_password_must_change(0);
    diag::log_line("We are going to use the new password to perform the next auto logon");
    keep_account_secret(o.default_user.data(), logon::pending_new_password());
    logon::destroy_new_password();
    set_auto_logon(1);
    logon::set_need_authentication(0);
    diag::debug_line("Do not need an extra authentication for the next auto logon.");
}

}  // namespace dvx::provider
