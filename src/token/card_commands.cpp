/*
 * Builds the ISO/IEC 7816-4 command APDUs the card layers use and sends them through transmit or
 * transmit_raw, which record either the card's status word or the reader failure in the shared
 * token state. On failure, transmit composes the last-error text and then puts the status word in
 * front of it. The selects, reads and writes differ only in their header bytes and in how much of
 * the answer they copy. Commands that refuse their input before sending, or cannot parse the
 * answer, report it as invalid data through report_invalid_answer, and verify_password_block
 * composes its own user-facing sentences.
 */
#include "token/card_commands.h"

#include <algorithm>
#include <array>

#include "diag/error_text.h"
#include "platform/process.h"
#include "token/card_status.h"
#include "token/fci.h"
#include "token/token_text.h"

namespace dvx::token {

namespace {

// The fixed leading bytes of every name select_df sends; the caller's suffix follows them.
constexpr std::uint8_t df_name_prefix[] = {0xD2, 0x76, 0x00, 0x00, 0x79};
// The longest suffix accepted, so the name buffer holds at most 5 + 16 = 21 bytes.
constexpr std::size_t max_df_suffix = 16;

// Reads the status word that the last recorded command left, so it must run after the command it
// reports on.
void put_status_word_in_front() {
    const CardStatus& s = token_state().status;
    diag::add_error_text_front("Smart card status: %02X %02X", s.sw1, s.sw2);
}

// An answer that cannot be read counts as invalid data from the card.
void report_invalid_answer(const char* failure_text) {
    // The empty third argument fills the "%s" in failure_text, since there is no reader status to
    // describe.
    record_failure(error_invalid_answer, 0);
    append_error(error_invalid_answer, failure_text, "");
    put_status_word_in_front();
}

}  // namespace

void transmit_raw(platform::Handle handle, std::uint32_t reader_id, const Apdu& apdu, FrameAnswer& answer) {
    send_apdu(handle, reader_id, apdu, answer);
    // Only an answer that reached the card carries a status word; otherwise the Windows error and
    // the reader driver status are stored instead.
    if (answer.reached_card()) record_status_word(answer.sw1, answer.sw2);
    else record_failure(answer.windows_error, answer.reader_status);
}

bool transmit(platform::Handle handle, std::uint32_t reader_id, const Apdu& apdu, const char* failure_text,
              std::span<std::uint8_t> response) {
    FrameAnswer answer;
    transmit_raw(handle, reader_id, apdu, answer);
    if (answer.ok()) {
        // Copies the shorter of the caller's span and the answer. For example, a 2-byte span with
        // a 40-byte answer takes 2 bytes, and the default empty span takes none. Bytes past a
        // short answer keep what the caller left in them.
        const std::size_t n = std::min(response.size(), answer.response.size());
        std::copy_n(answer.response.begin(), n, response.begin());
        return true;
    }
    // Appends first and prepends second, so the status word ends up ahead of the command's
    // sentence.
    append_error(answer.windows_error, failure_text, reader_status_text(answer.reader_status));
    put_status_word_in_front();
    return false;
}

bool select_mf(platform::Handle handle, std::uint32_t reader_id) {
    static constexpr std::uint8_t mf[] = {0x3F, 0x00};
    // SELECT (INS A4) of file 3F 00. P2 0C asks for no response data, so no buffer is passed.
    return transmit(handle, reader_id, {0x00, 0xA4, 0x00, 0x0C, mf, 0x00}, "Select smart card MF failed. %s");
}

bool select_df(platform::Handle handle, std::uint32_t reader_id, std::span<const std::uint8_t> suffix) {
    constexpr const char* text = "Select smart card DF failed. %s";
    // A longer suffix would not fit the name buffer, so it is refused as invalid data before
    // anything is sent.
    if (suffix.size() > max_df_suffix) {
        report_invalid_answer(text);
        return false;
    }
    std::array<std::uint8_t, sizeof df_name_prefix + max_df_suffix> name{};
    std::copy(std::begin(df_name_prefix), std::end(df_name_prefix), name.begin());
    std::copy(suffix.begin(), suffix.end(), name.begin() + sizeof df_name_prefix);
    // Sends only the prefix and the suffix, not the zero tail of the buffer. For example, a 3-byte
    // suffix gives an 8-byte name.
    const std::span<const std::uint8_t> data(name.data(), sizeof df_name_prefix + suffix.size());
    return transmit(handle, reader_id, {0x00, 0xA4, 0x04, 0x0C, data, 0x00}, text);
}

bool select_serial_number_df(platform::Handle handle, std::uint32_t reader_id) {
    static constexpr std::uint8_t df[] = {0xCE, 0x99};
    return transmit(handle, reader_id, {0x00, 0xA4, 0x00, 0x0C, df, 0x00},
                    "Select smart card serial number DF failed. %s");
}

bool select_ef(platform::Handle handle, std::uint32_t reader_id, std::span<const std::uint8_t> file_id,
               std::uint32_t* file_size) {
    constexpr const char* text = "Select smart card EF failed. %s";
    std::uint32_t version = 0;
    // The size is parsed according to the OS version, so the version is read only when a size is
    // wanted. *file_size is zeroed first, so every failure leaves 0.
    if (file_size) {
        *file_size = 0;
        if (!get_card_os_version(handle, reader_id, &version)) return false;
    }
    std::array<std::uint8_t, fci_length> fci{};
    // P2 00 requests the file control information, with Le fci_length (0x40).
    if (!transmit(handle, reader_id, {0x00, 0xA4, 0x02, 0x00, file_id, fci_length}, text, fci)) return false;
    if (!file_size) return true;
    // Only a malformed FCI is refused; any other parse result is accepted with whatever size the
    // parser left.
    if (parse_fci_file_size(fci, version, file_size) == FciStatus::malformed) {
        report_invalid_answer(text);
        return false;
    }
    return true;
}

bool select_ef_no_response(platform::Handle handle, std::uint32_t reader_id, std::span<const std::uint8_t> file_id) {
    return transmit(handle, reader_id, {0x00, 0xA4, 0x02, 0x0C, file_id, 0x00}, "Select smart card EF failed. %s");
}

bool verify_password_block(platform::Handle handle, std::uint32_t reader_id,
                           std::span<const std::uint8_t, password_block_size> block) {
    FrameAnswer answer;
    // VERIFY (INS 20) is sent through transmit_raw, so the failure text can tell a wrong password
    // from a blocked card.
    transmit_raw(handle, reader_id, {0x00, 0x20, 0x00, 0x91, block, 0x00}, answer);
    if (answer.ok()) return true;
    // The request never reached the reader, so only the Windows error can describe the failure.
    if (!answer.sent) {
        diag::set_error_text_with_code(answer.windows_error, "Smart card verification failed.");
        return false;
    }
    diag::set_error_text("Smart card verification failed.");
    // A non-zero reader status takes precedence over the status word. The two known status words
    // get a user sentence, and any other status word is shown raw.
    if (answer.reader_status != 0) {
        diag::add_error_text_front("USB driver return status = 0x%X. %s", answer.reader_status,
                                   reader_status_text(answer.reader_status));
    } else if (current_status_word() == sw_wrong_password) {
        diag::add_error_text_front("The password that you have entered is incorrect.");
    } else if (current_status_word() == sw_blocked) {
        diag::add_error_text_front(
            "The smart card or token is locked out because of too many incorrect password attempts.");
    } else {
        put_status_word_in_front();
    }
    return false;
}

bool get_challenge(platform::Handle handle, std::uint32_t reader_id, std::span<std::uint8_t, challenge_size> out) {
    // GET CHALLENGE (INS 84) sends no data and asks for 16 bytes.
    return transmit(handle, reader_id, {0x00, 0x84, 0x00, 0x00, {}, static_cast<std::uint8_t>(challenge_size)},
                    "Requests a challenge string from the smart card failed. %s", out);
}

bool read_binary(platform::Handle handle, std::uint32_t reader_id, std::uint8_t p1, std::uint8_t p2,
                 std::span<std::uint8_t> out) {
    constexpr const char* text = "Read binary data from the smart card failed. %s";
    // Le is a single byte, so a span larger than frame_data_size is refused before sending. A
    // 256-byte read casts to Le 00, which ISO/IEC 7816-4 reads as 256.
    if (out.size() > frame_data_size) {
        report_invalid_answer(text);
        return false;
    }
    return transmit(handle, reader_id, {0x00, 0xB0, p1, p2, {}, static_cast<std::uint8_t>(out.size())}, text, out);
}

bool update_binary(platform::Handle handle, std::uint32_t reader_id, std::uint8_t p1, std::uint8_t p2,
                   std::span<const std::uint8_t> data) {
    return transmit(handle, reader_id, {0x00, 0xD6, p1, p2, data, 0x00},
                    "Update binary data to the smart card failed. %s");
}

bool get_card_os_version(platform::Handle handle, std::uint32_t reader_id, std::uint32_t* version) {
    *version = 0;
    // Only the second answer byte is looked at.
    std::array<std::uint8_t, 2> answer{};
    if (!transmit(handle, reader_id, {0x00, 0xCA, 0x01, 0x82, {}, 0x02}, "Failed to get smart card OS version. %s",
                  answer))
        return false;
    // For example, an answer of xx 07 gives version 5. An unknown byte gives 0 but still returns
    // true, so callers must treat 0 themselves.
    switch (answer[1]) {
        case 1: case 2: case 3: case 4: *version = answer[1]; break;
        case 7: *version = 5; break;
        case 8: *version = 6; break;
        default: *version = 0; break;
    }
    return true;
}

}  // namespace dvx::token
