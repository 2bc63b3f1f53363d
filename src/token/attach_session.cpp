/*
 * Keeps one card reader session per process for the token editions: opening it opens the reader
 * device, selects reader 0 and stores the handle and reader id in the shared token state, and
 * closing it unselects and closes in reverse order. Reading the re-authentication mode reuses that
 * session when it is open, and otherwise opens, selects, reads, unselects and closes a session of
 * its own.
 */
#include "token/attach_session.h"

#include "driver/queries/machine_queries.h"
#include "token/card_objects.h"
#include "token/reader_channel.h"
#include "token/token_state.h"
#include "util/text.h"

namespace dvx::token {

namespace {

// Compares the driver's platform name with the two edition names, ignoring case.
bool token_edition() {
    const char* name = driver::get_platform_name();
    return util::equals_ignore_case(name, "E-Tessera") || util::equals_ignore_case(name, "BIO");
}

}  // namespace

void open_attach_session_for_edition() {
    TokenState& state = token_state();
    // An open session is kept as it is. The state is written only after both open and select
    // succeed, so a failed select closes the device and leaves the session marked closed.
    if (state.attach_session_open || !token_edition()) return;
    platform::Handle handle = platform::invalid_handle;
    if (!open_card_reader(&handle)) return;
    std::uint32_t reader_id = 0;
    if (!select_card_reader(handle, 0, &reader_id)) {
        close_card_reader(handle);
        return;
    }
    state.attach_handle = handle;
    state.attach_reader_id = reader_id;
    state.attach_session_open = true;
}

void close_attach_session() {
    TokenState& state = token_state();
    if (!state.attach_session_open) return;
    unselect_card_reader(state.attach_handle, state.attach_reader_id);
    close_card_reader(state.attach_handle);
    state.attach_handle = platform::invalid_handle;
    state.attach_reader_id = 0;
    state.attach_session_open = false;
}

bool attach_session_open() { return token_state().attach_session_open; }

bool read_token_reauthentication_mode(std::uint32_t* mode) {
    const TokenState& state = token_state();
    if (state.attach_session_open)
        return read_reauthentication_mode(state.attach_handle, state.attach_reader_id, mode);
    // Without an attach session, the read is wrapped in a session that is always closed, and
    // unselected only when the select succeeded.
    platform::Handle handle = platform::invalid_handle;
    if (!open_card_reader(&handle)) return false;
    std::uint32_t reader_id = 0;
    bool ok = select_card_reader(handle, 0, &reader_id);
    if (ok) {
        ok = read_reauthentication_mode(handle, reader_id, mode);
        unselect_card_reader(handle, reader_id);
    }
    close_card_reader(handle);
    return ok;
}

}  // namespace dvx::token
