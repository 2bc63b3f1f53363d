/*
 * Provides the dialogs' token services over the token and driver layers. The remote reset keeps
 * one CardSession in dialogs_state().reset_session: begin_token_reset creates, opens and locks it,
 * the challenge and response calls use its reader, and end_token_reset destroys it. Without a
 * session the challenge call returns false and the response call returns -1. token_reset_password
 * works either inside such a session or on one it opens and closes for itself.
 */
#include "dialogs/token_services.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "dialogs/dialogs_state.h"
#include "driver/transport/channel.h"
#include "driver/queries/token_queries.h"
#include "token/card_objects.h"
#include "token/card_status.h"

namespace dvx::dialogs {

namespace {

// Null whenever no reset session exists, which is what the challenge, response and password calls
// test first.
token::CardSession* session() { return dialogs_state().reset_session.get(); }

// A null status is accepted, so callers that do not want the card status can pass nullptr.
void fill_status(token::ResetStatus* status) {
    if (!status) return;
    token::get_card_status(&status->windows_error, &status->reader_status, &status->status_word);
}

}  // namespace

bool token_presence(bool* present) { return token::get_card_presence(present); }

bool dorvanix_serial_number(std::uint8_t* serial) {
    driver::DeviceHandle device;
    // The driver query fills a second 8-byte value as well; it is discarded here.
    std::uint8_t second[8] = {};
    return device.open() && driver::get_serial_number(device.get(), serial, second);
}

bool begin_token_reset() {
    auto& slot = dialogs_state().reset_session;
    // Any earlier session is destroyed by this assignment. When open or lock fails the new session
    // stays in the slot until end_token_reset.
    slot = std::make_unique<token::CardSession>();
    return slot->open() && slot->lock(true);
}

bool token_reset_challenge(char* text, std::size_t size) {
    if (!session() || size == 0) return false;
    std::array<char, token::reset_challenge_text_size> challenge{};
    const bool ok = token::get_reset_challenge(session()->reader().handle, session()->reader().reader_id, challenge);
    // At most size - 1 characters are copied and the text is always terminated, so size 1 gives an
    // empty string. The text is written even when the challenge query failed.
    const std::size_t n = std::min(size - 1, std::strlen(challenge.data()));
    std::memcpy(text, challenge.data(), n);
    text[n] = '\0';
    return ok;
}

int token_reset_response(const char* response, token::ResetStatus* status) {
    if (!session()) return -1;
    const int result = token::check_reset_response(session()->reader().handle, session()->reader().reader_id, response);
    fill_status(status);
    return result;
}

int token_reset_password(std::string& password, std::uint32_t* min_length, std::uint32_t* max_length,
                         token::ResetStatus* status) {
    // Opened on its own (without a challenge before it) the reset gets a session of its own.
    const bool own = !session();
    // When its own session cannot be opened and locked, the call returns 3 with the card status
    // filled, and the partly opened session is dropped.
    if (own && !begin_token_reset()) {
        fill_status(status);
        end_token_reset();
        return 3;
    }
    const int result = token::reset_card_password(session()->reader().handle, session()->reader().reader_id, password,
                                                  min_length, max_length, status);
    // A session that existed before the call is left open for its owner to end.
    if (own) end_token_reset();
    return result;
}

void end_token_reset() { dialogs_state().reset_session.reset(); }

}  // namespace dvx::dialogs
