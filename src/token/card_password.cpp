/*
 * Implements the card password operations: verifying a password, changing it under the old one,
 * resetting it without the old one, and the remote-reset challenge and response. A password is
 * never sent as text. It becomes a 16-byte block that OWF128 hashes into a key, and hashes again
 * into a value. VERIFY and CHANGE REFERENCE DATA send the value, and the key wraps the application
 * key kept in the password record. Change and reset share PasswordOperation, which holds the
 * driver handle, the reader, a random secure-messaging session key and the decoded record, and
 * releases the reader lock when it leaves scope. Change locks, selects and verifies the old
 * password before any of this; reset does none of those steps itself.
 */
#include "token/card_password.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "crypto/extended_des.h"
#include "diag/error_text.h"
#include "diag/log.h"
#include "driver/transport/channel.h"
#include "driver/crypto/crypto_services.h"
#include "driver/transport/driver_state.h"
#include "driver/queries/machine_queries.h"
#include "driver/crypto/token_crypto.h"
#include "platform/clock.h"
#include "token/card_commands.h"
#include "token/card_status.h"
#include "token/password_record.h"
#include "token/reader_channel.h"
#include "token/secure_messaging.h"
#include "token/transport_key.h"
#include "util/wipe.h"

namespace dvx::token {

namespace {

constexpr std::uint8_t password_df_suffix[] = {0xCE, 0x00, 0x03};
constexpr std::uint8_t password_df_id[] = {0xCE, 0x03};
constexpr std::uint8_t record_file_id[] = {0xCE, 0x17};
constexpr std::uint8_t app_key_file_id[] = {0xCE, 0x1D};
// The P2 key reference of the EXTERNAL AUTHENTICATE that check_reset_response sends.
constexpr std::uint8_t key_reference_remote_reset = 0x95;
// The all-zero IV for the CBC wrapping of the application key.
constexpr std::uint8_t zero_iv[des_block_size] = {};

using Secret16 = util::SecretArray<std::uint8_t, 16>;

// Block, key (OWF128 of the block) and value (OWF128 of the key) of one password.
struct PasswordSecrets {
    Secret16 block, key, value;
};

// Computes key = OWF128(block) and value = OWF128(key) through the registered driver handle. Each
// failure logs the driver status under its own message and stops before the later fields are
// filled.
bool derive(const DriverHandle& d, std::string_view password, PasswordSecrets& s, const char* first_failure,
            const char* second_failure) {
    make_password_block(password, s.block.bytes);
    std::uint32_t length = 0, windows_error = 0, status = 0;
    if (!driver::token_owf128(d.handle, d.pid, s.block.bytes, s.key.bytes, &length)) {
        driver::token_crypto_status(&windows_error, &status);
        diag::log_error(windows_error, first_failure, status);
        return false;
    }
    if (!driver::token_owf128(d.handle, d.pid, s.key.bytes, s.value.bytes, &length)) {
        driver::token_crypto_status(&windows_error, &status);
        diag::log_error(windows_error, second_failure, status);
        return false;
    }
    return true;
}

// A SELECT by identifier with P2 00, so the card may answer with data, but no response span is
// given and any answer bytes are dropped.
bool select_by_file_id(const ReaderHandle& r, std::span<const std::uint8_t> id) {
    return transmit(r.handle, r.reader_id, {0x00, 0xA4, 0x00, 0x00, id, 0x00}, "Select smart card file failed. %s");
}

// Turns the recorded card status into the operation's code. A status code of 0 becomes -1
// (0xFFFFFFFF), so a failure never reads as success.
std::uint32_t failing_code() {
    const std::int32_t code = current_card_status_code();
    return code == 0 ? static_cast<std::uint32_t>(-1) : static_cast<std::uint32_t>(code);
}

// The session key of the password area: 8 random bytes sent under the transport key with the
// CHANGE REFERENCE DATA of the card's OS version.
bool send_session_key(const DriverHandle& d, const ReaderHandle& r, util::SecretArray<std::uint8_t, 8>& session_key) {
    // The 16-byte block sent is the 8 random key bytes followed by 0x80 at byte 8. The rest keeps
    // what Secret16 starts with.
    Secret16 block;
    if (!driver::generate_random(d.handle, d.pid, session_key.bytes)) {
        record_failure(driver::last_windows_error(), driver::last_driver_status());
        return false;
    }
    std::copy(session_key.bytes.begin(), session_key.bytes.end(), block.bytes.begin());
    block.bytes[8] = 0x80;
    util::SecretArray<std::uint8_t, 8> transport;
    transport.bytes = transport_key();
    std::uint32_t version = 0;
    // The key goes out with the command of the card's OS version. An unknown version is only
    // logged and is still passed on.
    if (!get_card_os_version(r.handle, r.reader_id, &version)) return false;
    if (version < 1 || version > 6) diag::log_error(0, "Unknown card OS (%d).", version);
    return change_session_key_for_os(d, r, version, key_reference_session, transport.bytes, block.bytes);
}

bool read_record(const DriverHandle& d, const ReaderHandle& r, std::span<const std::uint8_t> session_key,
                 PasswordRecord& record) {
    std::vector<std::uint8_t> bytes;
    bool ok = read_binary_sm_chunked(d, r, 0, password_record_size, session_key, bytes) &&
              parse_password_record(bytes, record);
    // The parse step records no card error itself, so invalid answer is recorded unless the
    // chunked read already recorded a failure. The raw bytes are wiped on every path.
    if (!ok && !failure_recorded()) record_failure(error_invalid_answer, 0);
    util::secure_wipe(bytes.data(), bytes.size());
    return ok;
}

bool write_field(const DriverHandle& d, const ReaderHandle& r, std::uint8_t offset, std::span<const std::uint8_t> data,
                 std::span<const std::uint8_t> session_key) {
    // Every record field lies in the one record EF, so P1 is 0 and the field's one-byte offset
    // goes in P2.
    return update_binary_sm(d, r, 0, offset, data, session_key);
}

// The application key re-encrypted (or decrypted) with the software extended DES, CBC, zero IV.
bool crypt_app_key(std::uint32_t mode, std::span<const std::uint8_t, 16> in, std::span<std::uint8_t, 16> out,
                   std::span<const std::uint8_t, 16> key) {
    // Succeeds only when the software cipher reports ok, so a wrong mode or key size fails the
    // step rather than giving partial output.
    return crypto::extended_des(mode, 2, in, out, zero_iv, key) == crypto::crypto_status::ok;
}

// Logs the recorded Windows error, with the format's placeholder receiving the reader status.
void log_card_status(const char* format) {
    std::uint32_t windows_error = 0, reader_status = 0;
    get_card_status(&windows_error, &reader_status, nullptr);
    diag::log_error(windows_error, format, reader_status);
}

}  // namespace

// Runs its own complete reader session. Each resource is released in reverse order on every path,
// and the result is true only when VERIFY was answered successfully.
bool verify_card_password(const char* password) {
    diag::log_line("Verify password.");
    platform::Handle handle = platform::invalid_handle;
    if (!open_card_reader(&handle)) return false;
    std::uint32_t reader_id = 0;
    const bool selected = select_card_reader(handle, 0, &reader_id);
    // A failed open returns before this point and keeps its text; a failed select has its text
    // cleared here.
    diag::clear_error_text();
    bool accepted = false;
    if (selected) {
        PasswordSecrets s;
        // A null password is treated as empty. The key and value are computed through
        // driver::owf128, without a registered handle.
        make_password_block(password ? password : "", s.block.bytes);
        if (!driver::owf128(s.block.bytes, s.key.bytes) || !driver::owf128(s.key.bytes, s.value.bytes)) {
            diag::set_error_text("Unable to compute the password value.");
        } else if (lock_and_power_up_once(handle, reader_id)) {
            if (!select_mf(handle, reader_id)) {
                diag::log_line("  Select MF failed. %s", diag::error_text());
            } else if (!select_df(handle, reader_id, password_df_suffix)) {
                diag::log_line("  Select password DF failed. %s", diag::error_text());
            } else {
                accepted = verify_password_block(handle, reader_id, s.value.bytes);
            }
            power_down_and_unlock(handle, reader_id);
        }
        unselect_card_reader(handle, reader_id);
    }
    close_card_reader(handle);
    return accepted;
}

namespace {

// One change or reset: the registered driver handle, the reader, the session key and the record.
struct PasswordOperation {
    // Opened by open_driver_for_change or reset_card_password before any driver() call.
    driver::RegisteredHandle driver_handle;
    ReaderHandle reader;
    // Filled by send_session_key; write() and the secure-messaging reads use it only after that.
    util::SecretArray<std::uint8_t, 8> session_key;
    PasswordRecord record;
    // Set only from lock_and_power_up, so the destructor undoes a lock this object actually took,
    // on every early return from change_steps.
    bool locked = false;

    // Reads the handle and process id fresh on each call.
    DriverHandle driver() const { return {driver_handle.get(), driver_handle.process_id()}; }
    bool write(std::uint8_t offset, std::span<const std::uint8_t> data) {
        return write_field(driver(), reader, offset, data, session_key.bytes);
    }
    ~PasswordOperation() {
        if (locked) power_down_and_unlock(reader.handle, reader.reader_id);
    }
};

bool open_driver_for_change(PasswordOperation& op, std::uint32_t* code) {
    // Driver error 2 is reported as the driver not being installed, and any other error as a
    // software error. An error of 0 becomes -1, so the caller still sees a failure.
    if (op.driver_handle.open()) return true;
    const std::uint32_t error = driver::last_windows_error();
    if (error == 2) {
        diag::log_error(0, "Security driver is not installed.");
        diag::set_error_text(
            "Unable to open the driver handle.\nPlease make sure that the Dorvanix\xAE driver has been properly "
            "installed.");
    } else {
        diag::log_error(error, "Unable to access security driver.");
        diag::set_error_text("A software error detected in the driver.");
    }
    *code = error == 0 ? static_cast<std::uint32_t>(-1) : error;
    return false;
}

// Codes without a sentence of their own, such as card status codes and -1, get the generic text.
const char* change_failure_text(std::uint32_t code) {
    switch (code) {
        case change_not_permitted:
            return "You have no permission to change the password. Please contact your administrator.";
        case password_too_short: return "The new password is too short.";
        case password_too_long: return "Password is too long.";
        case password_recently_used: return "The new password that you have choosen has been recently used.";
        default: return "Change password failed.";
    }
}

// Steps 2 to 13 of a change; returns the code.
std::uint32_t change_steps(PasswordOperation& op, const PasswordSecrets& old_secrets,
                           const PasswordSecrets& new_secrets, std::size_t new_length, std::uint32_t* min_length,
                           std::uint32_t* max_length) {
    const ReaderHandle& r = op.reader;
    // Stored in op.locked so the destructor powers down and unlocks on any later return.
    op.locked = lock_and_power_up(r.handle, r.reader_id);
    if (!op.locked) return failing_code();
    if (!select_mf(r.handle, r.reader_id)) {
        log_card_status("Select MF failed in change password (status = 0x%X).");
        return failing_code();
    }
    if (!select_by_file_id(r, password_df_id)) {
        log_card_status("Select DF failed in change password (status = 0x%X).");
        return failing_code();
    }
    // The old value must pass VERIFY before anything is read or written. The status word is logged
    // whether it passed or not.
    const bool passed = verify_password_block(r.handle, r.reader_id, old_secrets.value.bytes);
    const CardStatus& cs = token_state().status;
    diag::log_line("Card status after pin test: 0x%02x %02x", cs.sw1, cs.sw2);
    if (!passed) {
        log_card_status("Unable to pass pin test password (status = 0x%X).");
        diag::log_line("User may has entered incorrect password.");
        return failing_code();
    }
    // The session key must be on the card before the record EF can be read or written under secure
    // messaging.
    if (!send_session_key(op.driver(), r, op.session_key)) {
        log_card_status("Create secure messaging session key failed. (status = 0x%X).");
        return failing_code();
    }
    if (!select_by_file_id(r, record_file_id)) {
        log_card_status("Select password EF failed in change password. (status = 0x%X).");
        return failing_code();
    }
    if (!read_record(op.driver(), r, op.session_key.bytes, op.record)) {
        log_card_status("Read password EF failed in change password. (status = 0x%X).");
        return failing_code();
    }
    Secret16 app_key;
    // The application key is unwrapped with the old key before any write, because it is rewrapped
    // under the new key further on. A failure returns -1 without touching the card.
    if (!crypt_app_key(crypto::xdes_cbc_decrypt, op.record.app_key, app_key.bytes, old_secrets.key.bytes))
        return static_cast<std::uint32_t>(-1);
    if (op.record.flags & flag_change_forbidden) {
        diag::log_line("User is not allowed to change password.");
        return change_not_permitted;
    }
    // The limits reach the caller even when the check below fails. For example, with min 6 and max
    // 12, a 5-byte password returns password_too_short and a 13-byte one returns
    // password_too_long.
    if (min_length) *min_length = op.record.min_length;
    if (max_length) *max_length = op.record.max_length;
    if (new_length < op.record.min_length) {
        diag::log_line("Password is too short.");
        return password_too_short;
    }
    if (new_length > op.record.max_length) {
        diag::log_line("Password is too long.");
        return password_too_long;
    }
    // A non-negative index means the new value already stands in the record's history.
    const int used = password_history_index(op.record, new_secrets.value.bytes);
    if (used >= 0) {
        diag::log_line("Password is recently used (in index: %d)", used);
        return password_recently_used;
    }
    if (op.record.flags & flag_must_change) {
        // Clears the must-change bit in the copy and writes back only the one flags byte.
        op.record.flags = static_cast<std::uint8_t>(op.record.flags & ~flag_must_change);
        const std::uint8_t flags[] = {op.record.flags};
        if (!op.write(record_offset_flags, flags)) {
            log_card_status("Reset force to change password bit failed (status=0x%X).");
            return failing_code();
        }
    }
    if (op.record.flags & flag_usage_counted) {
        // The allowance is written little-endian: 300 (0x012C) goes out as 2C 01. A failed write
        // returns change_write_failed, not the card code.
        const std::uint8_t counter[] = {static_cast<std::uint8_t>(op.record.allowance),
                                        static_cast<std::uint8_t>(op.record.allowance >> 8)};
        if (!op.write(record_offset_counter, counter)) {
            log_card_status("Write current usage counter failed (status = 0x%X).");
            return change_write_failed;
        }
    }
    if (op.record.flags & flag_expires) {
        // The expiry is counted from the local time now plus the record's validity days.
        const ExpiryDigits expiry = expiry_digits(platform::local_time_now(), op.record.validity_days);
        if (!op.write(record_offset_expiry, expiry)) {
            log_card_status("Write password expiry date failed (status = 0x%X).");
            return change_write_failed;
        }
    }
    // The new value is pushed into the history, which is then serialised into 96 bytes and written
    // as a whole field.
    push_password_history(op.record, new_secrets.value.bytes);
    util::SecretArray<std::uint8_t, 96> history;
    write_password_history(op.record, history.bytes);
    if (!op.write(record_offset_history, history.bytes)) {
        log_card_status("Write password history failed (status = 0x%X).");
        return failing_code();
    }
    Secret16 encrypted;
    if (!crypt_app_key(crypto::xdes_cbc_encrypt, app_key.bytes, encrypted.bytes, new_secrets.key.bytes))
        return static_cast<std::uint32_t>(-1);
    if (!op.write(record_offset_app_key, encrypted.bytes)) {
        log_card_status("Update encrypted application key failed (status = 0x%X).");
        return failing_code();
    }
    // CHANGE REFERENCE DATA (INS 24) comes last, after the record holds the new history and the
    // rewrapped key, and makes the new value the one VERIFY accepts.
    if (!transmit(r.handle, r.reader_id, {0x00, 0x24, 0x01, key_reference_authentication, new_secrets.value.bytes, 0x00},
                  "Change the smart card password failed. %s")) {
        log_card_status("Change e-tessera password failed (status = 0x%X).");
        return failing_code();
    }
    return 0;
}

}  // namespace

std::uint32_t change_card_password(platform::Handle reader, std::uint32_t reader_id, const char* old_password,
                                   const char* new_password, std::uint32_t* min_length, std::uint32_t* max_length) {
    // Status and error text are cleared, so what remains afterwards reflects only this call.
    clear_card_status();
    diag::clear_error_text();
    std::uint32_t code = 0;
    {
        // Scoped so the destructor releases the reader before the error text is set below.
        PasswordOperation op;
        op.reader = {reader, reader_id};
        if (!open_driver_for_change(op, &code)) return code;
        PasswordSecrets old_secrets, new_secrets;
        const std::string_view new_text = new_password ? new_password : "";
        if (!derive(op.driver(), old_password ? old_password : "", old_secrets,
                    "First OWF failed in change password (status: 0x%X).",
                    "Second OWF failed in change password (status: 0x%X).") ||
            !derive(op.driver(), new_text, new_secrets, "First OWF for new password failed (status: 0x%X).",
                    "Second OWF for new password failed (status: 0x%X).")) {
            // Either derivation failure returns -1; the OWF failure itself is only logged.
            code = static_cast<std::uint32_t>(-1);
        } else {
            code = change_steps(op, old_secrets, new_secrets, new_text.size(), min_length, max_length);
        }
    }
    // For example, password_too_short gets its own sentence, while a card status code gets the
    // generic one.
    if (code != 0) diag::set_error_text("%s", change_failure_text(code));
    return code;
}

namespace {

// Returns 0, the number of the failed step (3 to 16), or the too-short or too-long code. Unlike a
// change, the counter and expiry are written after the card's reference data.
int reset_steps(PasswordOperation& op, const PasswordSecrets& s, std::size_t length, std::uint32_t* min_length,
                std::uint32_t* max_length) {
    const ReaderHandle& r = op.reader;
    if (!send_session_key(op.driver(), r, op.session_key)) return 3;
    if (!select_by_file_id(r, app_key_file_id)) return 4;
    Secret16 app_key;
    // The application key is read in plain form from its own EF under secure messaging, which is
    // why a reset needs no old password.
    if (!read_binary_sm(op.driver(), r, 0, 0, op.session_key.bytes, app_key.bytes)) return 5;
    if (!select_by_file_id(r, record_file_id)) return 6;
    if (!read_record(op.driver(), r, op.session_key.bytes, op.record)) return 7;
    if (min_length) *min_length = op.record.min_length;
    if (max_length) *max_length = op.record.max_length;
    if (length < op.record.min_length) {
        diag::log_line("Password too short (%d < %d)", length, op.record.min_length);
        return static_cast<int>(password_too_short);
    }
    if (length > op.record.max_length) {
        diag::log_line("Password too long (%d > %d)", length, op.record.max_length);
        return static_cast<int>(password_too_long);
    }
    // The new value joins the history without a recently-used check.
    push_password_history(op.record, s.value.bytes);
    util::SecretArray<std::uint8_t, 96> history;
    write_password_history(op.record, history.bytes);
    if (!op.write(record_offset_history, history.bytes)) {
        const CardStatus& cs = token_state().status;
        diag::log_line("Write password history failed (status:0x%X, smart card status %02X %02X.", cs.reader_status,
                       cs.sw1, cs.sw2);
        return 10;
    }
    Secret16 encrypted;
    if (!crypt_app_key(crypto::xdes_cbc_encrypt, app_key.bytes, encrypted.bytes, s.key.bytes)) return 11;
    if (!op.write(record_offset_app_key, encrypted.bytes)) return 12;
    if (!transmit(r.handle, r.reader_id, {0x00, 0x24, 0x01, key_reference_authentication, s.value.bytes, 0x00},
                  "Change the smart card password failed. %s"))
        return 13;
    if (op.record.flags & flag_usage_counted) {
        const std::uint8_t counter[] = {static_cast<std::uint8_t>(op.record.allowance),
                                        static_cast<std::uint8_t>(op.record.allowance >> 8)};
        if (!op.write(record_offset_counter, counter)) return 14;
    }
    if (op.record.flags & flag_expires) {
        const ExpiryDigits expiry = expiry_digits(platform::local_time_now(), op.record.validity_days);
        std::uint32_t y = 0, m = 0, d = 0;
        // Only the validity of the computed digits is checked; the year, month and day are not
        // used further.
        if (!expiry_date(expiry, &y, &m, &d)) {
            diag::log_line("Write password expire date failed.");
            return 15;
        }
        if (!op.write(record_offset_expiry, expiry)) return 16;
    }
    return 0;
}

}  // namespace

int reset_card_password(platform::Handle reader, std::uint32_t reader_id, std::string& new_password,
                        std::uint32_t* min_length, std::uint32_t* max_length, ResetStatus* status) {
    diag::log_line("Reset smart card password.");
    clear_card_status();
    // Changes the caller's string in place, ASCII letters only, before the derivation, so the
    // value set on the card matches the converted text.
    if (driver::password_to_lower()) {
        diag::log_line("Convert password to lower case.\n");
        for (char& c : new_password) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    } else if (driver::password_to_upper()) {
        diag::log_line("Convert password to upper case.\n");
        for (char& c : new_password) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    int step = 0;
    {
        PasswordOperation op;
        op.reader = {reader, reader_id};
        PasswordSecrets s;
        // A driver that fails to open records its Windows error and reports step 3, as a failed
        // derivation does.
        if (!op.driver_handle.open()) {
            record_failure(driver::last_windows_error(), 0);
            step = 3;
        } else if (!derive(op.driver(), new_password, s, "First OWF failed in reset password (status: 0x%X).",
                           "Second OWF failed in reset password (status: 0x%X).")) {
            step = 3;
        } else {
            step = reset_steps(op, s, new_password.size(), min_length, max_length);
        }
    }
    if (status) {
        // The caller receives the recorded card status, reset to ResetStatus{} when every step
        // succeeded.
        get_card_status(&status->windows_error, &status->reader_status, &status->status_word);
        if (step == 0) *status = ResetStatus{};
    }
    if (step == 0) diag::log_line("Smart card password has been reset successfully.");
    return step;
}

bool get_reset_challenge(platform::Handle reader, std::uint32_t reader_id,
                         std::array<char, reset_challenge_text_size>& out) {
    // Cleared first, so a failure returns an all-'\0' text.
    out.fill('\0');
    const ReaderHandle r{reader, reader_id};
    std::array<std::uint8_t, challenge_size> challenge{};
    if (!select_mf(reader, reader_id) || !select_by_file_id(r, password_df_id) ||
        !get_challenge(reader, reader_id, challenge))
        return false;
    static constexpr char digits[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < challenge.size(); ++i) {
        // Writes two upper-case hex characters per byte, high nibble first: byte 0x3C gives '3'
        // then 'C', so 16 bytes give 32 characters.
        out[2 * i] = digits[challenge[i] >> 4];
        out[2 * i + 1] = digits[challenge[i] & 0x0F];
    }
    diag::log_line("Remote reset challenge read from the smart card.");
    return true;
}

namespace {

// Returns -1 for any character that is not a hex digit, which ends the parse below.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

int check_reset_response(platform::Handle reader, std::uint32_t reader_id, const char* response) {
    std::array<std::uint8_t, 16> bytes{};
    std::size_t n = 0;
    // Reads pairs of characters until 16 bytes are parsed, the text ends, a lone last character
    // remains or a bad digit appears. For example, "0A1B" gives 0A 1B with n = 2.
    for (const char* p = response ? response : ""; n < bytes.size() && p[0] && p[1]; p += 2, ++n) {
        const int hi = hex_value(p[0]), lo = hex_value(p[1]);
        if (hi < 0 || lo < 0) break;
        bytes[n] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    // Fewer than des_block_size bytes is refused before the card is touched. Only the first
    // des_block_size bytes are sent, so parsed bytes beyond them have no effect.
    if (n < des_block_size) {
        diag::set_error_text("Incorrect response string.");
        return -1;
    }
    const ReaderHandle r{reader, reader_id};
    // Takes the same MF and password DF path as get_reset_challenge, then sends the response with
    // EXTERNAL AUTHENTICATE (INS 82).
    const bool ok = select_mf(reader, reader_id) && select_by_file_id(r, password_df_id) &&
                    transmit(reader, reader_id,
                             {0x00, 0x82, 0x00, key_reference_remote_reset,
                              std::span<const std::uint8_t>(bytes.data(), des_block_size), 0x00},
                             "Remote reset authentication failed. %s");
    return ok ? 0 : -1;
}

}  // namespace dvx::token
