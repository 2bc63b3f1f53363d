/*
 * Builds the card commands of authentication and secure messaging. These are a triple-DES MAC over
 * the card's challenge for EXTERNAL AUTHENTICATE, a DES-CBC key block for CHANGE REFERENCE DATA,
 * and READ BINARY / UPDATE BINARY whose data travel as a padded cryptogram in an 87 object.
 * Encryption and decryption run in the security driver under the caller's handle and pid; only the
 * MAC has a software path, taken when that handle is unusable. Failures are recorded in the shared
 * token state and described in the last-error text. The chunked variants pass each 128-byte piece
 * of a range, through for_each_chunk, to the single-piece calls.
 */
#include "token/secure_messaging.h"

#include <algorithm>
#include <array>
#include <new>

#include "crypto/retail_mac.h"
#include "diag/error_text.h"
#include "diag/log.h"
#include "driver/crypto/token_crypto.h"
#include "token/card_commands.h"
#include "token/card_status.h"
#include "token/chunked_transfer.h"
#include "token/token_text.h"
#include "util/byte_cursor.h"
#include "util/wipe.h"

namespace dvx::token {

namespace {

// The one IV used by every DES and MAC call in this file, in the driver and in software alike.
constexpr std::uint8_t zero_iv[des_block_size] = {};
constexpr std::uint32_t mode_cbc = 1;
// In an 87 object the padding-indicator byte comes first, then the cryptogram; a 96 object carries
// the one-byte wanted length of a protected read.
constexpr std::uint8_t tag_cryptogram = 0x87;
constexpr std::uint8_t tag_wanted_length = 0x96;
constexpr std::uint8_t padding_indicator = 0x01;
// Le of a protected read: the wanted length + 13 (8D for a whole 128-byte piece). The card
// answers another Le with 6C xx.
constexpr std::size_t sm_read_le_extra = 13;
constexpr std::size_t max_sm_piece = sm_chunk_size;
// A full 128-byte piece pads to 136 bytes (one whole extra block), so buffers for padded data and
// cryptograms are sized 136.
constexpr std::size_t max_padded = max_sm_piece + des_block_size;

using Padded = util::SecretArray<std::uint8_t, max_padded>;

// When the driver reports neither a Windows error nor a status, the failure is still recorded as
// error_invalid_answer with status 0, so a false return never leaves the status empty.
void record_driver_crypto_failure() {
    std::uint32_t windows_error = 0, status = 0;
    driver::token_crypto_status(&windows_error, &status);
    record_failure(windows_error != 0 || status != 0 ? windows_error : error_invalid_answer, status);
}

void put_status_word_in_front() {
    const CardStatus& s = token_state().status;
    diag::add_error_text_front("Smart card status: %02X %02X", s.sw1, s.sw2);
}

// Both 0 and invalid_handle count as having no driver handle.
bool usable(platform::Handle h) { return h != 0 && h != platform::invalid_handle; }

bool make_mac(const DriverHandle& driver, std::span<const std::uint8_t> challenge, std::span<const std::uint8_t> key2,
              std::span<std::uint8_t, des_block_size> mac) {
    // key2 must hold at least 24 bytes, which external_authenticate checks before calling; its
    // three 8-byte thirds are the triple-DES keys.
    const auto k1 = key2.subspan(0, 8), k2 = key2.subspan(8, 8), k3 = key2.subspan(16, 8);
    // A driver failure is not retried in software; the software MAC is used only when there is no
    // usable handle.
    if (usable(driver.handle)) {
        std::uint32_t length = 0;
        if (driver::compute_mac3(driver.handle, driver.pid, challenge, k1, k2, k3, zero_iv, mac, &length)) return true;
        record_driver_crypto_failure();
        return false;
    }
    if (crypto::des_mac3(k1, k2, k3, zero_iv, challenge, mac) == crypto::crypto_status::ok) return true;
    record_failure(error_invalid_answer, 0);
    diag::set_error_text("Compute MAC3 error. Driver error code: 0x%x", 0u);
    return false;
}

// The OS-dependent header of CHANGE REFERENCE DATA; false for an OS the command does not know.
bool change_reference_header(std::uint32_t version, std::uint8_t* cla, std::uint8_t* p1, bool* wrapped) {
    // wrapped selects the 86 11 01 prefix that change_session_key_for_os puts in front of the
    // cryptogram; version 1 sends the bare 16 bytes.
    switch (version) {
        case 1: *cla = 0x00; *p1 = 0x41; *wrapped = false; return true;
        case 2: case 3: case 4: *cla = 0x0C; *p1 = 0x21; *wrapped = true; return true;
        case 5: case 6: *cla = 0x9C; *p1 = 0x10; *wrapped = true; return true;
        default: return false;
    }
}

// The cryptogram inside a protected READ BINARY answer: 87, length, 01, then length - 1 bytes
// of whole DES blocks within the answer.
bool cryptogram_of(std::span<const std::uint8_t> answer, std::span<const std::uint8_t>* cryptogram) {
    // A read past the end of a short answer shows up in the single r.ok() test below, so answers
    // of fewer than three bytes are refused there.
    util::ByteReader r(answer);
    const std::uint8_t tag = r.u8();
    const std::uint8_t length = r.u8();
    const std::uint8_t indicator = r.u8();
    // length counts the indicator byte, so it must be at least 9: the indicator plus one block.
    if (!r.ok() || tag != tag_cryptogram || indicator != padding_indicator || length < 1 + des_block_size) return false;
    const std::size_t n = length - 1u;
    // Example: a 128-byte read answers 87 89 01 followed by 136 cryptogram bytes, so n = 136, a
    // multiple of 8 and within max_padded.
    if (n % des_block_size != 0 || n > max_padded) return false;
    *cryptogram = r.bytes(n);
    return r.ok();
}

void report_sm_read_failure(std::uint32_t windows_error) {
    const CardStatus& s = token_state().status;
    append_error(windows_error,
                 "Read binary data from the smart card over a secure messaging system failed. Smart card status: "
                 "0x%02X%02X. %s",
                 s.sw1, s.sw2, reader_status_text(s.reader_status));
}

// P1 and P2 come from the offset's two low bytes: offset 0x0180 gives P1 01 and P2 80.
std::uint8_t high(std::uint32_t offset) { return static_cast<std::uint8_t>(offset >> 8); }
std::uint8_t low(std::uint32_t offset) { return static_cast<std::uint8_t>(offset); }

}  // namespace

// At least one byte is always added so the 80 marker has room: 5 bytes pad to 8, and 8 bytes pad
// to 16.
std::size_t padded_length(std::size_t length) { return (length / des_block_size + 1) * des_block_size; }

void pad(std::span<const std::uint8_t> data, std::span<std::uint8_t> padded) {
    util::ByteWriter w(padded);
    // padded must hold padded_length(data.size()) bytes. The zero count is that length minus the
    // data and the 80 byte: 5 data bytes get 80 and two zeros.
    w.bytes(data).u8(0x80).fill(padded_length(data.size()) - data.size() - 1, 0x00);
}

bool unpadded_length(std::span<const std::uint8_t> plain, std::size_t* length) {
    std::size_t n = plain.size();
    while (n > 0 && plain[n - 1] == 0x00) --n;
    // Example: 16 bytes ending 80 00 00 strip to n = 14, the 80 sits at index 13, and the padding
    // spans 16 - 13 = 3 bytes, within one block, so the length is 13. Plaintext that is all zeros,
    // or whose last nonzero byte is not 80, is refused.
    if (n == 0 || plain[n - 1] != 0x80 || plain.size() - (n - 1) > des_block_size) return false;
    *length = n - 1;
    return true;
}

bool external_authenticate(const DriverHandle& driver, const ReaderHandle& reader, std::uint8_t key_reference,
                           std::span<const std::uint8_t> challenge, std::span<const std::uint8_t> key2) {
    constexpr const char* failure = "External authentication with the smart card failed. %s";
    util::SecretArray<std::uint8_t, des_block_size> mac;
    // The MAC is made before anything is sent, so a key2 shorter than 24 bytes or a failed MAC
    // never reaches the card.
    if (key2.size() < 3 * des_block_size || !make_mac(driver, challenge, key2, mac.bytes)) {
        append_error(0, failure, reader_status_text(0));
        put_status_word_in_front();
        return false;
    }
    FrameAnswer answer;
    transmit_raw(reader.handle, reader.reader_id, {0x00, 0x82, 0x00, key_reference, mac.bytes, 0x00}, answer);
    if (answer.ok()) return true;
    // An answer that reached the card but was refused gets the same-card hint; a transport failure
    // gets the Windows error and reader status instead.
    if (answer.reached_card()) {
        diag::add_error_text_front(
            "Please ensure that you have used the same smart card as the one that you used for Dorvanix logon.");
    } else {
        append_error(answer.windows_error, failure, reader_status_text(answer.reader_status));
    }
    // Added to the front last, so the status word leads the text.
    put_status_word_in_front();
    return false;
}

bool change_session_key(const DriverHandle& driver, const ReaderHandle& reader, std::uint8_t key_reference,
                        std::span<const std::uint8_t> sending_key, std::span<const std::uint8_t> key_block) {
    std::uint32_t version = 0;
    // A failed version read returns before any key material is encrypted or sent.
    if (!get_card_os_version(reader.handle, reader.reader_id, &version)) return false;
    return change_session_key_for_os(driver, reader, version, key_reference, sending_key, key_block);
}

bool change_session_key_for_os(const DriverHandle& driver, const ReaderHandle& reader, std::uint32_t version,
                               std::uint8_t key_reference, std::span<const std::uint8_t> sending_key,
                               std::span<const std::uint8_t> key_block) {
    std::uint8_t cla = 0, p1 = 0;
    bool wrapped = false;
    if (!change_reference_header(version, &cla, &p1, &wrapped)) {
        record_failure(platform::error_not_supported, 0);
        diag::set_error_text("This smart card OS is not supported.");
        return false;
    }
    util::SecretArray<std::uint8_t, key_block_size> cryptogram;
    std::uint32_t length = 0;
    // The key block must be exactly 16 bytes; the driver encrypts it in CBC from the zero IV under
    // sending_key.
    if (key_block.size() != key_block_size ||
        !driver::token_des_encrypt(driver.handle, driver.pid, key_block, sending_key, zero_iv, mode_cbc,
                                   cryptogram.bytes, &length)) {
        record_driver_crypto_failure();
        return false;
    }
    util::SecretArray<std::uint8_t, 3 + key_block_size> data;
    util::ByteWriter w(data.bytes);
    // For wrapped versions the 86 object length 0x11 covers the 01 indicator plus 16 cryptogram
    // bytes, so 19 bytes are sent; otherwise 16.
    if (wrapped) w.u8(0x86).u8(0x11).u8(0x01);
    w.bytes(cryptogram.bytes);
    FrameAnswer answer;
    transmit_raw(reader.handle, reader.reader_id, {cla, 0x24, p1, key_reference, w.written(), 0x00}, answer);
    if (answer.ok()) return true;
    const CardStatus& s = token_state().status;
    append_error(answer.windows_error,
                 "Failed to change the session key for secure messaging. smart card status: 0x%02X%02X %s", s.sw1,
                 s.sw2, reader_status_text(answer.reader_status));
    return false;
}

bool read_binary_sm(const DriverHandle& driver, const ReaderHandle& reader, std::uint8_t p1, std::uint8_t p2,
                    std::span<const std::uint8_t> session_key, std::span<std::uint8_t> out) {
    // One piece is capped at 128 bytes so the wanted length fits the one-byte 96 object and Le
    // stays one byte: 128 + 13 = 141.
    if (out.empty() || out.size() > max_sm_piece) {
        record_failure(platform::error_invalid_parameter, 0);
        report_sm_read_failure(platform::error_invalid_parameter);
        return false;
    }
    const std::uint8_t command[] = {tag_wanted_length, 0x01, static_cast<std::uint8_t>(out.size())};
    FrameAnswer answer;
    // Example: a 128-byte read sends Le 141 (8D), and a 10-byte read sends 23.
    const auto le = static_cast<std::uint8_t>(out.size() + sm_read_le_extra);
    transmit_raw(reader.handle, reader.reader_id, {0x08, 0xB0, p1, p2, command, le}, answer);
    if (!answer.ok()) {
        report_sm_read_failure(answer.windows_error);
        return false;
    }
    std::span<const std::uint8_t> cryptogram;
    if (!cryptogram_of(answer.response, &cryptogram)) {
        record_failure(error_invalid_answer, 0);
        report_sm_read_failure(error_invalid_answer);
        return false;
    }
    Padded plain;
    // Only cryptogram.size() bytes of the 136-byte buffer are decrypted into; cryptogram_of has
    // already bounded that size by max_padded.
    const std::span<std::uint8_t> plain_span(plain.bytes.data(), cryptogram.size());
    std::uint32_t length = 0;
    if (!driver::token_des_decrypt(driver.handle, driver.pid, cryptogram, session_key, zero_iv, mode_cbc, plain_span,
                                   &length)) {
        record_driver_crypto_failure();
        report_sm_read_failure(0);
        return false;
    }
    std::size_t data_length = 0;
    // The decrypted length must equal the requested size exactly, so an answer carrying fewer or
    // more bytes is refused rather than copied in part.
    if (!unpadded_length(plain_span, &data_length) || data_length != out.size()) {
        record_failure(error_invalid_answer, 0);
        report_sm_read_failure(error_invalid_answer);
        return false;
    }
    std::copy_n(plain.bytes.begin(), out.size(), out.begin());
    return true;
}

bool read_binary_sm_chunked(const DriverHandle& driver, const ReaderHandle& reader, std::uint32_t start,
                            std::uint32_t total, std::span<const std::uint8_t> session_key,
                            std::vector<std::uint8_t>& out) {
    try {
        // out is sized to total before the card is touched, so each piece is decrypted straight
        // into its place, and a failed allocation sends nothing.
        out.assign(total, 0);
    } catch (const std::bad_alloc&) {
        diag::log_line("Not enough memory to read data from smart card. Needed space: %lu bytes", total);
        diag::add_error_text_front("Not enough memory. Needed space: %lu bytes", total);
        record_failure(platform::error_not_enough_memory, 0);
        return false;
    }
    return for_each_chunk(start, total, sm_chunk_size, [&](std::uint32_t offset, std::uint32_t n) {
        // offset - start is the piece's position inside out; offset itself becomes P1 and P2.
        const std::span<std::uint8_t> piece(out.data() + (offset - start), n);
        return read_binary_sm(driver, reader, high(offset), low(offset), session_key, piece);
    });
}

bool update_binary_sm(const DriverHandle& driver, const ReaderHandle& reader, std::uint8_t p1, std::uint8_t p2,
                      std::span<const std::uint8_t> data, std::span<const std::uint8_t> session_key) {
    constexpr const char* failure = "Updates binary data over a secure messaging system failed. %s";
    if (data.empty() || data.size() > max_sm_piece) {
        record_failure(platform::error_invalid_parameter, 0);
        append_error(platform::error_invalid_parameter, failure, "");
        return false;
    }
    // Example: 100 bytes pad to 104 and 128 bytes to 136. The 87 length is n + 1 for the
    // indicator, at most 137 (0x89), which still fits one byte.
    const std::size_t n = padded_length(data.size());
    Padded padded, cryptogram;
    pad(data, std::span<std::uint8_t>(padded.bytes.data(), n));
    std::uint32_t length = 0;
    if (!driver::token_des_encrypt(driver.handle, driver.pid, std::span<const std::uint8_t>(padded.bytes.data(), n),
                                   session_key, zero_iv, mode_cbc, std::span<std::uint8_t>(cryptogram.bytes.data(), n),
                                   &length)) {
        record_driver_crypto_failure();
        return false;
    }
    // 3 header bytes (87, length, 01) plus at most 136 cryptogram bytes.
    util::SecretArray<std::uint8_t, 3 + max_padded> command;
    util::ByteWriter w(command.bytes);
    w.u8(tag_cryptogram).u8(static_cast<std::uint8_t>(n + 1)).u8(padding_indicator);
    w.bytes(std::span<const std::uint8_t>(cryptogram.bytes.data(), n));
    FrameAnswer answer;
    transmit_raw(reader.handle, reader.reader_id, {0x08, 0xD6, p1, p2, w.written(), 0x00}, answer);
    if (answer.ok()) return true;
    append_error(answer.windows_error, failure, reader_status_text(answer.reader_status));
    put_status_word_in_front();
    return false;
}

bool update_binary_sm_chunked(const DriverHandle& driver, const ReaderHandle& reader, std::uint32_t start,
                              std::span<const std::uint8_t> data, std::span<const std::uint8_t> session_key) {
    // Pieces are cut from data at offset - start, mirroring the chunked read.
    return for_each_chunk(start, static_cast<std::uint32_t>(data.size()), sm_chunk_size,
                          [&](std::uint32_t offset, std::uint32_t n) {
                              // Only full 128-byte pieces are logged.
                              if (n == sm_chunk_size) diag::log_line("offset %lu size %lu", offset, n);
                              if (update_binary_sm(driver, reader, high(offset), low(offset),
                                                   data.subspan(offset - start, n), session_key))
                                  return true;
                              // update_binary_sm has already written its own failure text; this is
                              // put in front of it.
                              diag::add_error_text_front("Update binary SMS failed.");
                              return false;
                          });
}

}  // namespace dvx::token
