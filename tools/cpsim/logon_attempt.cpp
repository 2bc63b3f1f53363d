/*
 * Plays one press of a tile's submit arrow. submit_tile asks the tile for its serialization and
 * sorts the answer into four cases: a refusal of the input, a module failure, no credential, or a
 * finished credential. Only a finished credential goes on to hand_to_lsa, which loads the account
 * database, lets the simulated LSA judge the bytes, saves the database after an accepted change of
 * password, and passes the verdict back to the tile through ReportResult. Every path fills one
 * Attempt, whose outcome and back_to_tile flag tell the caller how the screen goes on.
 * outcome_name and exit_code_for turn an Outcome into a label and a process exit code.
 */
#include "logon_attempt.h"

#include <cstdio>
#include <span>
#include <vector>

#include "lsa/account_database.h"
#include "lsa/lsa_sim.h"
#include "module_output.h"
#include "options.h"
#include "platform/com_memory.h"
#include "demo_machine.h"
#include "provider_module.h"

namespace cpsim {

using namespace dvx::com;
namespace lsa = dvx::sim::lsa;

namespace {

// What Windows' logon screen says for a refusal when the provider gives no text of its own.
const char* windows_message(std::uint32_t status, std::uint32_t substatus) {
    switch (status) {
        case lsa::status_logon_failure: return "The user name or password is incorrect.";
        // An account restriction is told apart by its sub-status; any other sub-status gets the
        // general restriction text, and any status not listed gets the last, general line.
        case lsa::status_account_restriction:
            if (substatus == lsa::status_account_disabled) return "Your account has been disabled.";
            if (substatus == lsa::status_password_expired) return "Your password has expired and must be changed.";
            return "Your account has restrictions that prevent you from signing in.";
        case lsa::status_password_must_change: return "You must change your password before signing in.";
        case lsa::status_wrong_password: return "The password you typed is incorrect.";
        case lsa::status_no_such_user: return "The user name could not be found.";
        case lsa::status_password_restriction: return "The new password does not meet the password policy.";
        case lsa::status_account_disabled: return "Your account has been disabled.";
        default: return "Windows could not use the credential.";
    }
}

// Each icon becomes a short prefix with its trailing space, so status_text can join it straight to
// the message; CPSI_NONE and unknown icons add nothing.
const char* icon_name(CREDENTIAL_PROVIDER_STATUS_ICON icon) {
    switch (icon) {
        case CPSI_ERROR: return "(x) ";
        case CPSI_WARNING: return "(!) ";
        case CPSI_SUCCESS: return "(ok) ";
        default: return "";
    }
}

// The status text the tile hands over with its icon, or nothing.
std::string status_text(PWSTR text, CREDENTIAL_PROVIDER_STATUS_ICON icon) {
    // A null text gives an empty line even when an icon was set, and the callers read an empty
    // status_line as the tile having said nothing.
    return text ? std::string(icon_name(icon)) + take_string(text) : "";
}

// What GetSerialization answers when it cannot make a request of what was typed (a password
// too long for the request's counted strings): a refusal of the input, not a broken module.
bool refuses_input(HRESULT hr) {
    constexpr auto arithmetic_overflow = static_cast<HRESULT>(0x80070216u);  // from ERROR_ARITHMETIC_OVERFLOW
    // Any other failing HRESULT is treated by submit_tile as the module failing, not as a refusal
    // of the input.
    return hr == E_INVALIDARG || hr == arithmetic_overflow;
}

// The request's bytes in hex, 16 a line, each byte of a password string (protected or not) as
// "**": an interactive or unlock logon has its password's counted string at offset 20, a change
// of password its old and new ones at 20 and 28 (Length 16 bits, the offset 32 bits at +4).
void dump_request(std::span<const std::uint8_t> bytes, bool change_password) {
    // One flag per byte; a byte is printed as ** when any password string covers it.
    std::vector<bool> hidden(bytes.size(), false);
    // Without a change of password the second entry is 0, which the loop skips, so only the string
    // at 20 is hidden.
    const std::size_t fields[] = {20, change_password ? std::size_t{28} : std::size_t{0}};
    for (const std::size_t field : fields) {
        // A request too short to hold the whole 8-byte counted string at this field hides nothing
        // for it.
        if (field == 0 || field + 8 > bytes.size()) continue;
        // Length and offset are read little-endian: bytes 0a 00 at +0 and 40 00 00 00 at +4 hide
        // the 10 bytes from 0x40 to 0x49.
        const std::size_t length = bytes[field] | static_cast<std::size_t>(bytes[field + 1]) << 8;
        const std::size_t offset = bytes[field + 4] | static_cast<std::size_t>(bytes[field + 5]) << 8 |
                                   static_cast<std::size_t>(bytes[field + 6]) << 16 |
                                   static_cast<std::size_t>(bytes[field + 7]) << 24;
        // The bound on i keeps an offset or length reaching past the end from writing outside
        // hidden; such a string is hidden up to the last byte only.
        for (std::size_t i = offset; i < bytes.size() && i - offset < length; ++i) hidden[i] = true;
    }
    std::printf("  Request bytes (%zu):\n", bytes.size());
    for (std::size_t line = 0; line < bytes.size(); line += 16) {
        std::printf("    %04zx:", line);
        for (std::size_t i = line; i < bytes.size() && i < line + 16; ++i) {
            if (hidden[i]) std::printf(" **");
            else std::printf(" %02x", static_cast<unsigned>(bytes[i]));
        }
        std::printf("\n");
    }
}

// The simulated Windows' verdict on the serialization, and the tile's answer to it.
void hand_to_lsa(ProviderModule& module, const CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION& s,
                 std::uint32_t cpus, bool show_request, bool dump, Attempt* a) {
    ICredentialProviderCredential* tile = module.tile();
    if (!(s.clsidCredentialProvider == CLSID_DorvanixProvider))
        std::printf("  Note: the serialization names another provider's class id.\n");
    // The database is loaded anew for each submission, so it holds what an earlier accepted change
    // of password saved.
    lsa::AccountDatabase db(accounts_file(), computer_name());
    std::string error;
    if (!db.load(&error)) {
        std::printf("  cpsim: %s\n", error.c_str());
        a->outcome = Outcome::failed;
        return;
    }
    const std::span<const std::uint8_t> bytes(s.rgbSerialization, s.cbSerialization);
    lsa::Request request;
    // The request is decoded here only for its kind, user and domain; submit judges the same bytes
    // on its own.
    const bool decoded = lsa::decode_request(bytes, &request) == lsa::DecodeStatus::ok;
    lsa::RequestSummary summary;
    const lsa::Answer answer = lsa::submit(db, s.ulAuthenticationPackage, bytes, &summary);
    if (show_request) std::printf("  Request to Windows: %s\n", summary.text.c_str());
    // Only a request that decodes: the passwords' strings are known to be where they are looked for.
    if (dump && decoded) dump_request(bytes, request.kind == lsa::RequestKind::change_password);
    // Only an accepted change of password alters the accounts, so only then is the database
    // written; a failed write ends the attempt as failed before the tile hears the verdict.
    if (answer.status == lsa::status_success && decoded && request.kind == lsa::RequestKind::change_password &&
        !db.save(&error)) {
        std::printf("  cpsim: %s\n", error.c_str());
        a->outcome = Outcome::failed;
        return;
    }
    std::printf("  Windows answers %s (0x%08X, sub-status 0x%08X).\n", lsa::status_name(answer.status),
                static_cast<unsigned>(answer.status), static_cast<unsigned>(answer.substatus));
    PWSTR text = nullptr;
    CREDENTIAL_PROVIDER_STATUS_ICON icon = CPSI_NONE;
    module_call([&] {
        // The tile gets the same status and sub-status as printed above, cast to NTSTATUS, and may
        // answer with its own text and icon.
        return tile->ReportResult(static_cast<NTSTATUS>(answer.status), static_cast<NTSTATUS>(answer.substatus), &text,
                                  &icon);
    });
    module.echo_field_changes();
    a->status_line = status_text(text, icon);
    a->answered = true;
    a->status = answer.status;
    if (answer.status != lsa::status_success) {
        // The tile's own text takes the place of Windows' default message; only with none is the
        // text for the status and sub-status printed.
        if (a->status_line.empty()) std::printf("  Windows says: %s\n", windows_message(answer.status, answer.substatus));
        else std::printf("  The tile says: %s\n", a->status_line.c_str());
        a->outcome = Outcome::refused;
        // After a refusal the logon user interface returns to the tile so the person can try
        // again.
        a->back_to_tile = true;
        return;
    }
    const std::string user = lsa::to_utf8(request.user), domain = lsa::to_utf8(request.domain);
    a->accepted = true;
    a->account = domain.empty() ? user : domain + "\\" + user;
    if (request.kind == lsa::RequestKind::change_password) {
        std::printf("  Windows changed the password of %s.\n", a->account.c_str());
        a->outcome = Outcome::changed;
        // At the logon screen Windows goes on to log the user on: back to the tile.
        a->back_to_tile = cpus == 1;
        return;
    }
    std::printf(request.kind == lsa::RequestKind::unlock_logon ? "  Windows unlocked the session of %s.\n"
                                                               : "  Windows logged %s on.\n",
                a->account.c_str());
    // Any kind other than unlock and change of password counts as a logon.
    a->outcome = request.kind == lsa::RequestKind::unlock_logon ? Outcome::unlocked : Outcome::logged_on;
}

}  // namespace

Attempt submit_tile(ProviderModule& module, std::uint32_t cpus, bool show_request, bool dump_request) {
    Attempt a;
    ICredentialProviderCredential* tile = module.tile();
    // The response starts as not finished, so a tile that leaves it unset is taken as giving no
    // credential.
    CREDENTIAL_PROVIDER_GET_SERIALIZATION_RESPONSE response = CPGSR_NO_CREDENTIAL_NOT_FINISHED;
    CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION s{};
    PWSTR text = nullptr;
    CREDENTIAL_PROVIDER_STATUS_ICON icon = CPSI_NONE;
    const HRESULT hr = module_call([&] { return tile->GetSerialization(&response, &s, &text, &icon); });
    module.echo_field_changes();
    a.status_line = status_text(text, icon);
    // A refusal of the input is tested before the general failure test, since both are failing
    // HRESULTs.
    if (refuses_input(hr)) {
        std::printf("  The tile refused to make a credential of what was typed (GetSerialization answered 0x%08X):\n"
                    "  the user has to act again.\n",
                    static_cast<unsigned>(hr));
        a.outcome = Outcome::not_finished;
    } else if (hr != S_OK) {
        std::printf("  The tile could not give a credential (0x%08X).\n", static_cast<unsigned>(hr));
        a.outcome = Outcome::failed;
    } else if (response == CPGSR_RETURN_CREDENTIAL_FINISHED && s.rgbSerialization) {
        hand_to_lsa(module, s, cpus, show_request, dump_request, &a);
    } else {
        if (!a.status_line.empty()) std::printf("  The tile says: %s\n", a.status_line.c_str());
        std::printf("  The tile gave no credential: the user has to act again.\n");
        a.outcome = Outcome::not_finished;
    }
    // The serialization holds the password (protected, but still the user's): wiped, then freed.
    if (s.rgbSerialization) {
        for (ULONG i = 0; i < s.cbSerialization; ++i) s.rgbSerialization[i] = 0;
        dvx::platform::task_mem_free(s.rgbSerialization);
    }
    return a;
}

// Every enumerator has its case; "?" is reached only by a value outside the enumeration.
const char* outcome_name(Outcome o) {
    switch (o) {
        case Outcome::shown: return "shown";
        case Outcome::declined: return "declined";
        case Outcome::logged_on: return "logged-on";
        case Outcome::unlocked: return "unlocked";
        case Outcome::changed: return "changed";
        case Outcome::refused: return "refused";
        case Outcome::not_finished: return "not-finished";
        case Outcome::failed: return "failed";
    }
    return "?";
}

// Shown counts as success, so a run that ends with the tile shown can exit with exit_ok;
// not_finished, like a value outside the enumeration, means the run did not end as expected.
int exit_code_for(Outcome o) {
    switch (o) {
        case Outcome::shown:
        case Outcome::logged_on:
        case Outcome::unlocked:
        case Outcome::changed: return exit_ok;
        case Outcome::declined: return exit_declined;
        case Outcome::refused: return exit_refused;
        case Outcome::failed: return exit_module;
        case Outcome::not_finished: return exit_not_as_expected;
    }
    return exit_not_as_expected;
}

}  // namespace cpsim
