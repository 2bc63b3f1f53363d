/*
 * Answers one packed Kerberos request against the account database. submit decodes the buffer,
 * rejects any other package or undecodable input with STATUS_INVALID_PARAMETER, and fills the
 * optional summary. It then sends a change of password to answer_change and both logon kinds to
 * answer_logon. Every clear password taken out of a request is wiped once it has been compared or
 * stored.
 */
#include "lsa/lsa_sim.h"

#include <optional>

#include "lsa/secret_wipe.h"
#include "lsa/password_protection.h"

namespace dvx::sim::lsa {

namespace {

// The password a packed field stands for: the host's protected form undone, or the text as it
// is (a credential prompt hands passwords over unprotected).
std::u16string clear_password(const std::u16string& packed) {
    // When the text is a protected form that can be undone, its clear text is moved out and what
    // is left in the optional is scrubbed.
    if (auto clear = unprotect_password(packed)) {
        std::u16string out = std::move(*clear);
        wipe(*clear);
        return out;
    }
    // Anything else, including text that failed to unprotect, is taken as the password itself.
    return packed;
}

// An unknown user and a wrong password give the same STATUS_LOGON_FAILURE. The account states are
// checked only after the password matched, in this order: disabled, expired, must change. A
// default Answer is STATUS_SUCCESS with sub-status 0.
Answer answer_logon(AccountDatabase& db, const Request& r) {
    Account* a = db.find(r.domain, r.user);
    std::u16string password = clear_password(r.password);
    const bool matches = a && AccountDatabase::password_matches(*a, password);
    wipe(password);
    if (!matches) return {status_logon_failure, 0};
    if (a->disabled) return {status_account_restriction, status_account_disabled};
    if (a->expired) return {status_account_restriction, status_password_expired};
    if (a->must_change) return {status_password_must_change, 0};
    return {};
}

// The checks run in this order: an unknown user, a wrong old password, a disabled account, then an
// empty new password. An expired or must-change account may still change its password. Success
// also clears both flags but only changes the account in memory.
Answer answer_change(AccountDatabase& db, const Request& r) {
    Account* a = db.find(r.domain, r.user);
    if (!a) return {status_no_such_user, 0};
    std::u16string old_password = clear_password(r.password);
    std::u16string new_password = clear_password(r.new_password);
    Answer answer;
    if (!AccountDatabase::password_matches(*a, old_password)) answer = {status_wrong_password, 0};
    else if (a->disabled) answer = {status_account_disabled, 0};
    else if (new_password.empty()) answer = {status_password_restriction, 0};
    else {
        AccountDatabase::set_password(*a, new_password);
        a->expired = false;
        a->must_change = false;
    }
    wipe(old_password);
    wipe(new_password);
    return answer;
}

const char* kind_text(RequestKind k) {
    switch (k) {
        case RequestKind::interactive_logon: return "interactive logon (KerbInteractiveLogon)";
        case RequestKind::unlock_logon: return "workstation unlock (KerbWorkstationUnlockLogon)";
        case RequestKind::change_password: return "change password (KerbChangePasswordMessage)";
    }
    return "?";
}

// For example, a protected eight-character password gives "8 characters, protected".
std::string password_note(const std::u16string& packed) {
    const bool is_protected = is_protected_password(packed);
    std::u16string clear = clear_password(packed);
    std::string note = std::to_string(clear.size());
    note += is_protected ? " characters, protected" : " characters, NOT protected";
    wipe(clear);
    return note;
}

std::string describe(const Request& r, std::size_t size) {
    std::string s = kind_text(r.kind);
    s += ", " + std::to_string(size) + " bytes; domain '" + to_utf8(r.domain) + "', user '" + to_utf8(r.user) + "'";
    if (r.kind == RequestKind::change_password) {
        s += "; old password " + password_note(r.password) + "; new password " + password_note(r.new_password);
        s += r.impersonating ? "; impersonating" : "";
    } else {
        s += "; password " + password_note(r.password);
    }
    return s;
}

}  // namespace

// The request is decoded before the package is checked. The package mismatch is named in the
// summary even when decoding also failed.
Answer submit(AccountDatabase& db, std::uint32_t package, std::span<const std::uint8_t> buffer,
              RequestSummary* summary) {
    Request r;
    const DecodeStatus decoded = decode_request(buffer, &r);
    if (package != negotiate_package || decoded != DecodeStatus::ok) {
        if (summary)
            summary->text = package != negotiate_package ? "a request for an unknown package"
                                                         : std::string("undecodable: ") + decode_status_text(decoded);
        return {status_invalid_parameter, 0};
    }
    if (summary) summary->text = describe(r, buffer.size());
    return r.kind == RequestKind::change_password ? answer_change(db, r) : answer_logon(db, r);
}

const char* status_name(std::uint32_t status) {
    switch (status) {
        case status_success: return "STATUS_SUCCESS";
        case status_invalid_parameter: return "STATUS_INVALID_PARAMETER";
        case status_no_such_user: return "STATUS_NO_SUCH_USER";
        case status_wrong_password: return "STATUS_WRONG_PASSWORD";
        case status_password_restriction: return "STATUS_PASSWORD_RESTRICTION";
        case status_logon_failure: return "STATUS_LOGON_FAILURE";
        case status_account_restriction: return "STATUS_ACCOUNT_RESTRICTION";
        case status_password_expired: return "STATUS_PASSWORD_EXPIRED";
        case status_account_disabled: return "STATUS_ACCOUNT_DISABLED";
        case status_password_must_change: return "STATUS_PASSWORD_MUST_CHANGE";
        default: return "an unknown status";
    }
}

}  // namespace dvx::sim::lsa
