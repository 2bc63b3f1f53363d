/*
 * Keeps the card status of the last request in the shared token state and turns it into one code
 * or text. The recorders write token_state().status. The failure_recorded flag marks a failure
 * seen since the last clear, so a keep_first record leaves that failure in place.
 * clear_card_status resets both the status and the flag.
 */
#include "token/card_status.h"

#include "diag/format.h"

namespace dvx::token {

namespace {

// Indexed by reader driver status: entry 0 is empty and entry 14 is the undefined-code text.
constexpr const char* status_texts[] = {
    "",
    "An undefined function was received.",
    "The requested reader was not found.",
    "The USB driver cannot provide the required resources (handles, etc.).",
    "The USB driver handle is invalid.",
    "The reader is locked.",
    "The reader is unavailable.",
    "A function did not complete within the specified time.",
    "No smart card or token found. Your smart card or token was required for this operation.",
    "A card reader was found without power. Card powered up was expected for the specified operation.",
    "A function with an invalid parameter was received.",
    "A reader detected malfunction of the inserted e-tessera.",
    "A reader or driver detected reader error.",
    "A software error detected in the driver.",
    "An undefined error code returned from the smart card reader or token",
};
// 15 entries, so statuses 15 and above take the formatted text.
constexpr std::uint32_t known_statuses = sizeof status_texts / sizeof status_texts[0];

}  // namespace

void get_card_status(std::uint32_t* windows_error, std::uint32_t* reader_status, std::uint16_t* status_word) {
    const CardStatus& s = token_state().status;
    if (windows_error) *windows_error = s.windows_error;
    if (reader_status) *reader_status = s.reader_status;
    // The status word packs SW1 above SW2; for example, 0x63 and 0x00 give 0x6300.
    if (status_word) *status_word = static_cast<std::uint16_t>((s.sw1 << 8) | s.sw2);
}

void clear_card_status() {
    token_state().status = CardStatus{};
    token_state().failure_recorded = false;
}

// Examples: (0, 5, any word) gives 5; (0, 0, 0x9000) gives 36864; (0, 0, 0) gives -1, which keeps
// an empty status apart from 0.
std::int32_t card_status_code(std::uint32_t windows_error, std::uint32_t reader_status, std::uint16_t status_word) {
    if (windows_error != 0) return static_cast<std::int32_t>(windows_error);
    if (reader_status != 0) return static_cast<std::int32_t>(reader_status);
    if (status_word == 0) return -1;
    return status_word;
}

std::int32_t current_card_status_code() {
    std::uint32_t windows_error = 0, reader_status = 0;
    std::uint16_t status_word = 0;
    get_card_status(&windows_error, &reader_status, &status_word);
    return card_status_code(windows_error, reader_status, status_word);
}

std::uint16_t current_status_word() {
    std::uint16_t status_word = 0;
    get_card_status(nullptr, nullptr, &status_word);
    return status_word;
}

const char* reader_status_text(std::uint32_t status) {
    if (status < known_statuses) return status_texts[status];
    // The formatted text lives in the shared state's buffer, so the next unknown status overwrites
    // it.
    char* buffer = token_state().status_text;
    diag::format_to(buffer, reader_status_text_size, "%s (status: 0x%08X).", "Unexpected error", status);
    return buffer;
}

void record_failure(std::uint32_t windows_error, std::uint32_t reader_status, bool keep_first) {
    TokenState& state = token_state();
    // With keep_first, the first failure since the last clear wins. The status word is never
    // touched here, so it keeps its earlier value.
    if (keep_first && state.failure_recorded) return;
    state.status.windows_error = windows_error;
    state.status.reader_status = reader_status;
    state.failure_recorded = true;
}

void record_status_word(std::uint8_t sw1, std::uint8_t sw2) {
    TokenState& state = token_state();
    state.status.windows_error = 0;
    state.status.reader_status = 0;
    state.status.sw1 = sw1;
    state.status.sw2 = sw2;
    // A 90 00 word never clears an earlier failure flag; only clear_card_status does.
    if (sw1 != 0x90 || sw2 != 0x00) state.failure_recorded = true;
}

void record_success_status() {
    TokenState& state = token_state();
    // failure_recorded is left as it was.
    state.status = CardStatus{0, 0, 0x90, 0x00};
}

bool failure_recorded() { return token_state().failure_recorded; }

}  // namespace dvx::token
