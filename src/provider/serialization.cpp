// GetSerialization: gathers the Windows account of the scenario, checks the user where the
// policy asks for it, protects the passwords and packs the Kerberos request for Windows.
#include <algorithm>
#include <cstring>

#include "diag/log.h"
#include "diag/text_convert.h"
#include "dialogs/dialog_frame.h"
#include "dialogs/password_dialogs.h"
#include "dialogs/progress_windows.h"
#include "driver/transport/status_text.h"
#include "fingerprint/verification.h"
#include "logon/default_user.h"
#include "logon/logon_flags.h"
#include "logon/logon_policy.h"
#include "logon/password_check.h"
#include "logon/password_state.h"
#include "logon/preboot_user.h"
#include "logon/stored_credential.h"
#include "logon/unlock_credential.h"
#include "logon/user_id.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "provider/credential.h"
#include "provider/kerb_packing.h"
#include "provider/usage_scenario.h"
#include "util/registry.h"
#include "util/wipe.h"

namespace dvx::provider {

using namespace com;

namespace {

// Capacities in characters. Gathered sizes its user and domain buffers by the unlock limits (1024
// and 512), which are larger than the 512 and 256 that split is told.
constexpr std::uint32_t domain_chars = 256;
constexpr std::uint32_t user_chars = 512;
constexpr std::uint32_t windows_password_chars = 256;
constexpr std::uint32_t unlock_user_chars = 1024;
constexpr std::uint32_t unlock_secret_chars = 512;
// Byte size of the ANSI copy of the unlock password that the pre-boot check receives.
constexpr std::size_t ansi_password_size = 1024;

// Used only for logging; any other value gives an empty string.
const char* response_name(CREDENTIAL_PROVIDER_GET_SERIALIZATION_RESPONSE r) {
    switch (r) {
        case CPGSR_NO_CREDENTIAL_NOT_FINISHED: return "CPGSR_NO_CREDENTIAL_NOT_FINISHED";
        case CPGSR_NO_CREDENTIAL_FINISHED: return "CPGSR_NO_CREDENTIAL_FINISHED";
        case CPGSR_RETURN_CREDENTIAL_FINISHED: return "CPGSR_RETURN_CREDENTIAL_FINISHED";
        default: return "";
    }
}

}  // namespace

// State for one GetSerialization call: the account, the protected passwords, and how the call
// ends. ended skips every later step. not_finished keeps the response at NOT_FINISHED even when a
// request still gets built.
struct MyCredential::Gathered {
    std::uint32_t cpus = 0;
    bool change_page = false;
    std::array<char16_t, unlock_user_chars> user{};
    std::array<char16_t, unlock_secret_chars> domain{};
    util::SecretArray<char16_t, unlock_secret_chars> windows_password;
    PWSTR protected_password = nullptr;
    PWSTR protected_new = nullptr;
    bool not_finished = false;
    bool ended = false;
    CREDENTIAL_PROVIDER_GET_SERIALIZATION_RESPONSE response = CPGSR_NO_CREDENTIAL_NOT_FINISHED;
    std::uint32_t split_error = 0;  // the Windows error of a failed split, 0 when it succeeded

    // The error is taken at once: what runs after the split (the credential cache, the default
    // user) resets the thread's last error.
    bool split(const char16_t* text) {
        std::uint32_t d = domain_chars, u = user_chars;
        if (logon::split_user_id(text, domain.data(), &d, user.data(), &u) == 1) return true;
        split_error = platform::last_error();
        return false;
    }
    // Used where the tile should stay up for another try: no credential goes out and build_request
    // is skipped.
    void end_not_finished() {
        response = CPGSR_NO_CREDENTIAL_NOT_FINISHED;
        not_finished = true;
        ended = true;
    }
};

// Runs gather_account, check_and_protect and build_request, each only when the one before returned
// S_OK. finish_serialization runs whatever hr is. *response stays NOT_FINISHED unless every step
// succeeded or a step changed g.response.
HRESULT MyCredential::GetSerialization(CREDENTIAL_PROVIDER_GET_SERIALIZATION_RESPONSE* response,
                                       CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION* serialization, PWSTR*,
                                       CREDENTIAL_PROVIDER_STATUS_ICON*) {
    diag::debug_line("Credential::GetSerialization()");
    if (!response || !serialization) return E_INVALIDARG;
    *response = CPGSR_NO_CREDENTIAL_NOT_FINISHED;
    *serialization = CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION{};
    Gathered g;
    g.cpus = get_usage_scenario();
    g.change_page = g.cpus == CPUS_LOGON && logon::logon_flags().password_must_change;
    HRESULT hr = E_OUTOFMEMORY;
    try {
        hr = gather_account(g);
        if (hr == S_OK) hr = check_and_protect(g);
        if (hr == S_OK && !g.ended) hr = build_request(g, serialization);
        // A failed step that had already changed g.response still reports that response. Its
        // buffer is freed below because hr is not S_OK.
        if (hr == S_OK || g.response != CPGSR_NO_CREDENTIAL_NOT_FINISHED) *response = g.response;
        finish_serialization(g, hr);
    } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
    }
    // Freed on every path, out of memory included; the protected copies are needed only while
    // packing.
    free_secret_string(g.protected_password);
    free_secret_string(g.protected_new);
    // A call that does not hand Windows a credential hands it no password either.
    if (hr != S_OK || *response != CPGSR_RETURN_CREDENTIAL_FINISHED) {
        free_secret_buffer(serialization->rgbSerialization, serialization->cbSerialization);
        *serialization = CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION{};
    }
    diag::debug_line("Usage scenario: %lu", g.cpus);
    return hr;
}

// Picks the account source per scenario, much as find_account does in ReportResult. On plain logon
// it also saves the credential and default user at once. A too-long unlock password returns S_OK
// with the call ended.
HRESULT MyCredential::gather_account(Gathered& g) {
    bool ok = true;
    if (g.cpus == CPUS_LOGON && !g.change_page) {
        diag::debug_line("Logon");
        diag::debug_line("Windows user: %S", field_string(field_user));
        ok = g.split(field_string(field_user));
        // A name that did not split whole is refused below: nothing of it is kept.
        if (ok) {
            logon::save_credential(g.user.data(), field_string(field_password), g.domain.data());
            logon::set_default_user(field_string(field_user));
        }
    } else if (g.change_page) {
        diag::debug_line("Logon->Change password");
        diag::debug_line("Windows user:");
        ok = g.split(field_string(field_change_user));
        diag::log_line("Change password for the following Windows user: %S", field_string(field_change_user));
    } else if (g.cpus == CPUS_UNLOCK_WORKSTATION) {
        if (logon::logon_flags().windows_password_required) {
            ok = g.split(field_string(6));
            if (ok) {
                const char16_t* typed = field_string(7);
                // wide_length counts at most 256 characters here. A result of 256 therefore means
                // the text reached the limit, and it is refused rather than copied.
                const std::size_t length = logon::wide_length(typed, windows_password_chars);
                if (length >= windows_password_chars) {
                    // Cutting would hand Windows a different password than the one typed.
                    dialogs::show_message("The Windows password is too long.", dialogs::message_style);
                    g.end_not_finished();
                    return S_OK;
                }
                std::copy_n(typed, length, g.windows_password.bytes.begin());
                logon::set_default_user(field_string(6));
                logon::save_credential(g.user.data(), g.windows_password.bytes.data(), g.domain.data());
            }
        }
    } else {
        ok = g.split(field_string(field_user));
    }
    // Runs for the logon scenario even on the change page and even after a failed split, and
    // decides remember_ from whatever user part is there.
    if (g.cpus == CPUS_LOGON) remember_for_sync(g);
    diag::debug_line("Domain: %S", g.domain.data());
    diag::debug_line("User id: %S", g.user.data());
    return ok ? S_OK : split_failed(g);
}

// Called only after a failed split, so split_error was taken right at the failure.
HRESULT MyCredential::split_failed(const Gathered& g) {
    diag::log_line("GetSerialization error code: %lu", g.split_error);
    // A failed split always leaves its error; a zero would turn the refusal into a success.
    return hresult_from_win32(g.split_error != 0 ? g.split_error : platform::error_not_enough_memory);
}

// Leaves remember_ unchanged when sync is not required. Otherwise remember_ becomes 1 exactly when
// the pre-boot user id equals the Windows user name in an exact comparison, and 0 otherwise. The
// id is converted with the system code page into a 64-character buffer first.
void MyCredential::remember_for_sync(Gathered& g) {
    if (!logon::password_sync_required()) return;
    char16_t id[64] = {};
    diag::to_wide_by_system_cp(logon::refresh_preboot_user_id(), id);
    diag::debug_line("User id (Unicode): %S", id);
    const bool same = std::u16string_view(id) == std::u16string_view(g.user.data());
    diag::debug_line(same ? "Remember password." : "Do not remember password.");
    remember_ = same ? 1 : 0;
}

// Each path either ends the call with S_OK and the call ended, or produces protected copies for
// build_request. On the change page the new password is also kept through set_new_password, so
// finish_change can use it after a successful report.
HRESULT MyCredential::check_and_protect(Gathered& g) {
    if (g.ended) return S_OK;
    if (g.change_page) {
        if (std::u16string_view(field_string(field_new_password)) !=
            std::u16string_view(field_string(field_confirm_password))) {
            dialogs::show_message("The new password doesn't match. Please enter the new password again.", 0x50030);
            g.end_not_finished();
            return S_OK;
        }
        HRESULT hr = ProtectPasswordCopy(field_string(field_old_password), CPUS_CHANGE_PASSWORD, &g.protected_password);
        if (hr == S_OK) hr = ProtectPasswordCopy(field_string(field_new_password), CPUS_CHANGE_PASSWORD, &g.protected_new);
        if (hr == S_OK) logon::set_new_password(field_string(field_new_password));
        return hr;
    }
    // authenticate_if_needed may set not_finished. The password is still protected and packed, but
    // the response then stays NOT_FINISHED.
    if (g.cpus == CPUS_LOGON) {
        authenticate_if_needed(g);
        return ProtectPasswordCopy(field_string(field_password), scenario_, &g.protected_password);
    }
    if (g.cpus == CPUS_UNLOCK_WORKSTATION) {
        if (logon::logon_flags().windows_password_required)
            return ProtectPasswordCopy(g.windows_password.bytes.data(), scenario_, &g.protected_password);
        return check_unlock(g);
    }
    if (g.cpus == CPUS_CHANGE_PASSWORD) {
        // In this scenario field 4 holds the old password, field 5 the new one and field 6 its
        // confirmation.
        if (std::u16string_view(field_string(5)) != std::u16string_view(field_string(6))) {
            dialogs::show_message("The new password doesn't match. Please enter the new password again.", 0x50030);
            // Emptied on the screen too, where the user retypes them.
            for (std::uint32_t id : {5u, 6u}) {
                edit_mark(id) = mark_accepted;
                set_string(id, u"");
            }
            g.end_not_finished();
            return S_OK;
        }
        HRESULT hr = ProtectPasswordCopy(field_string(4), g.cpus, &g.protected_password);
        if (hr == S_OK) hr = ProtectPasswordCopy(field_string(5), g.cpus, &g.protected_new);
        return hr;
    }
    return ProtectPasswordCopy(field_string(field_password), scenario_, &g.protected_password);
}

// Skipped when the flag is clear or no user name was split. When policy asks for no authentication
// after logoff, the flag is just cleared. A failed policy check leaves the flag set, so the next
// try asks again.
void MyCredential::authenticate_if_needed(Gathered& g) {
    if (!logon::logon_flags().need_authentication || g.user[0] == 0) {
        diag::debug_line("Bypass authentication.");
        return;
    }
    diag::debug_line("User has to be authenticated.");
    if (!logon::authentication_after_logoff()) {
        diag::debug_line("Do not perform extra authentication.");
        logon::set_need_authentication(0);
        return;
    }
    if (!dialogs::authenticate_by_policy()) {
        g.response = CPGSR_NO_CREDENTIAL_NOT_FINISHED;
        g.not_finished = true;
        return;
    }
    diag::debug_line("User has passed the authentication.");
    logon::set_need_authentication(0);
}

// The unlock proves the Dorvanix password and/or the finger, then takes the Windows credential.
HRESULT MyCredential::check_unlock(Gathered& g) {
    // A click on the arrow while the token is still being checked brings that window back.
    if (dialogs::show_verifying_window(1)) {
        diag::log_line("Smart card verification is in progress, please do not click on submit button.");
        g.end_not_finished();
        return S_OK;
    }
    // Starting values in case get_authentication_factors leaves them unset: password required,
    // finger not.
    std::uint32_t password_factor = 1, biometric = 0;
    logon::get_authentication_factors(&password_factor, &biometric);
    if (!password_factor && !biometric) {
        // A policy that asks for neither would unlock on any text: the password is asked for,
        // as the tile shows it.
        diag::log_line("In the user policy, password and fingerprint authentication are not required.");
        diag::log_line("For security reason, at least password authentication is required.");
        password_factor = 1;
    }
    bool failed = false;
    if (password_factor) {
        util::SecretArray<char, ansi_password_size> typed;
        diag::to_ansi_by_system_cp(field_string(4), typed.bytes.data(), ansi_password_size);
        // Any nonzero status counts as failure, and then the finger is not tried.
        const std::uint32_t status = logon::check_preboot_password(typed.bytes.data(), 1);
        diag::debug_line("Verify password return: 0x%X. %s", status, driver::driver_status_text(status));
        failed = status != 0;
    } else {
        diag::debug_line("No password authentication (according to user policy).");
    }
    // After the password the finger check is the ordinary one; with the finger as the only factor
    // it is the strict one.
    if (!failed && biometric) failed = !finger_matches(password_factor == 0);
    // On failure the field is emptied, and that empty text is still protected and packed, but
    // not_finished keeps the response at NOT_FINISHED.
    if (failed) {
        set_string(4, u"");
        g.response = CPGSR_NO_CREDENTIAL_NOT_FINISHED;
        g.not_finished = true;
    } else {
        // The typed pre-boot password is wiped, and user and domain are zeroed, so the Windows
        // credential replaces them whole.
        wipe_field_string(4);
        g.user.fill(0);
        g.domain.fill(0);
        if (!logon::get_unlock_credential(g.user.data(), unlock_user_chars, g.windows_password.bytes.data(),
                                          unlock_secret_chars, g.domain.data(), unlock_secret_chars, 1)) {
            // The user declined the Windows password prompt: no credential, the tile stays.
            set_string(4, u"");
            g.end_not_finished();
            return S_OK;
        }
        // Field 4 now holds the Windows password, and that is what gets protected below.
        set_field_string(4, g.windows_password.bytes.data());
    }
    return ProtectPasswordCopy(field_string(4), scenario_, &g.protected_password);
}

// The finger alone must match a real capture; after the password, the ordinary check.
bool MyCredential::finger_matches(bool only_factor) {
    dialogs::start_fingerprint_guard();
    int match = 0;
    const std::uint32_t result =
        only_factor ? fingerprint::verify_fingerprint_strict(&match, 1) : fingerprint::verify_fingerprint(&match, 1);
    dialogs::stop_fingerprint_guard();
    if (result == 0 && match) return true;
    if (result == 0)
        dialogs::show_message("Fingerprint mismatch.", 0x50010);
    else if (result == dialogs::fingerprint_cancelled)
        diag::log_line("User has canceled fingerprint authentication.");
    else
        diag::log_line("Fingerprint authentication return: 0x%X", result);
    return false;
}

// The change page and the change-password scenario both pack a change request under
// CPUS_CHANGE_PASSWORD. Every other scenario packs a logon request under its own scenario for
// logon and unlock, and under scenario_ otherwise.
HRESULT MyCredential::build_request(Gathered& g, CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION* out) {
    std::uint8_t* buffer = nullptr;
    std::uint32_t size = 0;
    HRESULT hr = S_OK;
    if (g.change_page || g.cpus == CPUS_CHANGE_PASSWORD) {
        diag::debug_line("Change password.");
        g.response = CPGSR_RETURN_CREDENTIAL_FINISHED;
        KerbChangePasswordRequest request;
        hr = KerbInteractiveChangePasswordInit(g.domain.data(), g.user.data(), g.protected_password, g.protected_new,
                                               CPUS_CHANGE_PASSWORD, &request);
        if (hr != S_OK) return hr;
        diag::debug_line("KerbChangePasswordInit succeded.");
        hr = KerbChangePasswordPack(request, &buffer, &size);
    } else {
        const std::uint32_t cpus = (g.cpus == CPUS_LOGON || g.cpus == CPUS_UNLOCK_WORKSTATION) ? g.cpus : scenario_;
        KerbInteractiveLogonRequest request;
        hr = KerbInteractiveUnlockLogonInit(g.domain.data(), g.user.data(), g.protected_password, cpus, &request);
        if (hr != S_OK) return hr;
        if (cpus != CPUS_LOGON) diag::debug_line("KerbInteractiveUnlockLogonInit succeded.");
        hr = KerbLogonRequestPack(request, &buffer, &size);
    }
    if (hr != S_OK) return hr;
    out->rgbSerialization = buffer;
    out->cbSerialization = size;
    // When not_finished is set, the packed buffer goes back with no package or CLSID, and
    // g.response is unchanged. GetSerialization then frees it because the response is not
    // RETURN_CREDENTIAL_FINISHED.
    if (g.not_finished) return S_OK;
    diag::debug_line("Pack succeded.");
    std::uint32_t package = 0;
    hr = RetrieveNegotiateAuthPackage(&package);
    if (hr != S_OK) return hr;
    diag::debug_line("RetrieveNegotiateAuthPackage succeded.");
    out->ulAuthenticationPackage = package;
    out->clsidCredentialProvider = CLSID_DorvanixProvider;
    g.response = CPGSR_RETURN_CREDENTIAL_FINISHED;
    return S_OK;
}

// Only when a logon credential was returned is the default user set from the field the user typed
// in. The AutoLogon value is deleted after every call. While a change is pending, auto logon is
// off and authentication is required again.
void MyCredential::finish_serialization(Gathered& g, HRESULT hr) {
    diag::debug_line("*pcpgsr = %lu", static_cast<std::uint32_t>(g.response));
    diag::debug_line("%s", response_name(g.response));
    if (g.response == CPGSR_RETURN_CREDENTIAL_FINISHED && g.cpus == CPUS_LOGON) {
        if (g.change_page) {
            logon::set_default_user(field_string(field_change_user));
        } else {
            diag::debug_line("Set the default user according to the entry in the user id field.");
            logon::set_default_user(field_string(field_user));
        }
    }
    diag::debug_line("GetSerialization return: 0x%x", static_cast<std::uint32_t>(hr));
    util::delete_registry_value(platform::hkey_local_machine, util::key_provider, "AutoLogon");
    if (logon::logon_flags().password_must_change) {
        set_auto_logon(0);
        logon::set_need_authentication(1);
    }
}

}  // namespace dvx::provider
