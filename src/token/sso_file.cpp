// Loading and storing the single sign-on file: external authentication with key 2 of the area,
// a fresh session key sent under key 3, then protected reads or writes in 128-byte pieces.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "diag/error_text.h"
#include "diag/log.h"
#include "driver/crypto/crypto_services.h"
#include "driver/transport/driver_state.h"
#include "token/card_commands.h"
#include "token/card_objects.h"
#include "token/card_secret.h"
#include "token/card_session.h"
#include "token/card_status.h"
#include "token/token_text.h"
#include "util/wipe.h"

namespace dvx::token {

namespace {

constexpr std::uint8_t sso_area_suffix[] = {0xCE, 0x00, 0x07};
constexpr std::uint8_t sso_file_id[] = {0xCE, 0x1A};

using KeyBlock = util::SecretArray<std::uint8_t, key_block_size>;

void record_driver_failure() {
    record_failure(driver::last_windows_error(), driver::last_driver_status());
}

// MF, the area's DF, GET CHALLENGE and the external authentication with key 2.
bool authenticate(CardSession& session, const CardKeys& keys) {
    const ReaderHandle& r = session.reader();
    util::SecretArray<std::uint8_t, challenge_size> challenge;
    return select_mf(r.handle, r.reader_id) && select_df(r.handle, r.reader_id, sso_area_suffix) &&
           get_challenge(r.handle, r.reader_id, challenge.bytes) &&
           external_authenticate(session.driver(), r, key_reference_authentication, challenge.bytes,
                                 keys.key2.bytes);
}

// Opens the session up to an authenticated card with the SSO file's DF selected.
bool open_authenticated(CardSession& session, CardKeys& keys, bool retry_lock) {
    return session.open() && session.open_driver() &&
           get_card_secret(session.driver().handle, session.driver().pid, sso_area_suffix, keys) &&
           session.lock(retry_lock) && authenticate(session, keys);
}

bool send_session_key(CardSession& session, const CardKeys& keys, const KeyBlock& block) {
    return change_session_key(session.driver(), session.reader(), key_reference_session,
                              std::span<const std::uint8_t>(keys.key3.bytes.data(), session_key_size), block.bytes);
}

// The session key and its block for a read: 16 random bytes, the ninth byte 80.
bool make_read_key_block(CardSession& session, KeyBlock& block) {
    const DriverHandle d = session.driver();
    if (!driver::generate_random(d.handle, d.pid, block.bytes)) {
        record_driver_failure();
        return false;
    }
    block.bytes[session_key_size] = 0x80;
    return true;
}

// For a write: an 8-byte random session key, 80, seven zero bytes.
bool make_write_key_block(CardSession& session, KeyBlock& block) {
    const DriverHandle d = session.driver();
    if (!driver::generate_random(d.handle, d.pid, std::span<std::uint8_t>(block.bytes.data(), session_key_size))) {
        record_driver_failure();
        return false;
    }
    block.bytes[session_key_size] = 0x80;
    return true;
}

std::span<const std::uint8_t> session_key_of(const KeyBlock& block) {
    return std::span<const std::uint8_t>(block.bytes.data(), session_key_size);
}

// The area is written so that no failure can leave one that loads as valid with a mix of old and
// new records: first the count byte becomes 0xFF (an area with more than 8 records is refused
// whole by every reader), then the records and the signature, and the real count byte last.
// A failure before the first write leaves the old area as it was.
bool write_area_last_count(CardSession& session, std::span<const std::uint8_t> area,
                           std::span<const std::uint8_t> session_key, bool* marked) {
    static constexpr std::uint8_t invalid_count[] = {0xFF};
    const DriverHandle d = session.driver();
    const ReaderHandle& r = session.reader();
    if (!update_binary_sm(d, r, 0, 0, invalid_count, session_key)) return false;
    *marked = true;
    if (area.size() > 1 && !update_binary_sm_chunked(d, r, 1, area.subspan(1), session_key)) return false;
    return update_binary_sm(d, r, 0, 0, area.first(1), session_key);
}

void report_load_failure() {
    const CardStatus& s = token_state().status;
    append_error(s.windows_error, "Load Single Sign On data failed.");
    if (s.reader_status != 0) diag::add_error_text_front("Return status: 0x%X", s.reader_status);
    diag::add_error_text_front("Smart card status: 0x%02X 0x%02X", s.sw1, s.sw2);
}

enum class LoadResult { failed, loaded, no_file };

LoadResult load_in_session(CardSession& session, std::span<std::uint8_t> buffer, std::uint32_t capacity,
                           std::int32_t* length, std::uint32_t* file_size) {
    CardKeys keys;
    if (!open_authenticated(session, keys, false)) return LoadResult::failed;
    const ReaderHandle& r = session.reader();
    std::uint32_t size = 0;
    if (!select_ef(r.handle, r.reader_id, sso_file_id, &size)) {
        if (!failure_recorded() || current_status_word() != sw_file_not_found ||
            token_state().status.reader_status != 0 || token_state().status.windows_error != 0)
            return LoadResult::failed;
        return LoadResult::no_file;
    }
    if (file_size) *file_size = size;
    const std::uint32_t amount = std::min(size, capacity);
    KeyBlock block;
    if (!make_read_key_block(session, block) || !send_session_key(session, keys, block)) return LoadResult::failed;
    std::vector<std::uint8_t> data;
    const bool read = read_binary_sm_chunked(session.driver(), r, 0, amount, session_key_of(block), data);
    if (read) {
        std::copy(data.begin(), data.end(), buffer.begin());
        *length = static_cast<std::int32_t>(data.size());
    }
    util::secure_wipe(data.data(), data.size());
    return read ? LoadResult::loaded : LoadResult::failed;
}

}  // namespace

bool load_sso_file(std::span<std::uint8_t> buffer, std::int32_t* length, std::uint32_t* file_size) {
    diag::clear_error_text();
    clear_card_status();
    if (file_size) *file_size = 0;
    if (*length <= 0) {
        diag::log_error(0, "Insufficient space to load credentials data. Data length: %d", *length);
        diag::add_error_text_front("Load SSO data output length must not be 0.");
        return false;
    }
    const std::uint32_t capacity =
        static_cast<std::uint32_t>(std::min<std::size_t>(static_cast<std::uint32_t>(*length), buffer.size()));
    std::fill_n(buffer.begin(), capacity, std::uint8_t{0});
    *length = 0;
    diag::log_line("Load credentials data from the smart card.");
    bool ok = false;
    {
        CardSession session;
        const LoadResult result = load_in_session(session, buffer, capacity, length, file_size);
        if (result == LoadResult::no_file) {
            diag::clear_error_text();
            clear_card_status();
            record_success_status();
        }
        ok = result != LoadResult::failed;
        if (!ok) report_load_failure();
        if (!session.end()) ok = false;
    }
    diag::log_line("--Load credentials data from smart card ended.");
    return ok;
}

namespace {

// One session that writes the area; `marked` tells whether the old area has been given up.
bool store_once(std::span<const std::uint8_t> area, bool* marked) {
    CardSession session;
    CardKeys keys;
    bool ok = open_authenticated(session, keys, true);
    if (ok) {
        const ReaderHandle& r = session.reader();
        std::uint32_t size = 0;
        ok = select_ef(r.handle, r.reader_id, sso_file_id, &size);
        if (!ok && current_status_word() == sw_file_not_found && token_state().status.reader_status == 0)
            diag::set_error_text("The selected EF doesn't exist.");
    }
    KeyBlock block;
    ok = ok && make_write_key_block(session, block) && send_session_key(session, keys, block) &&
         write_area_last_count(session, area, session_key_of(block), marked);
    if (!ok) append_error(0, "Store SSO data failed.");
    session.end();
    return ok;
}

}  // namespace

bool store_sso_file(std::span<const std::uint8_t> area) {
    diag::clear_error_text();
    clear_card_status();
    if (area.empty()) {
        diag::log_line("There is no data to write.");
        return true;
    }
    if (area[0] > max_sso_records) {
        diag::set_error_text("The number of data (%d) was exceeding the maximum capacity (%d).", area[0],
                             max_sso_records);
        return false;
    }
    if (area.size() > token_sso_area_size) {
        diag::set_error_text("Single Sign On data size is too big (%lu Bytes). Max size : %lu Bytes", area.size(),
                             token_sso_area_size);
        return false;
    }
    bool marked = false;
    if (store_once(area, &marked)) return true;
    if (!marked) return false;
    // The old area is given up and the new one is not whole: no reader takes the area now. While
    // the token is still in the reader, one more complete write leaves a whole area behind.
    const CardStatus first_failure = token_state().status;
    const std::string first_text = diag::error_text();
    bool present = false;
    if (!get_card_presence(&present) || !present) {
        // The failure reported is the write's, not the presence query's.
        token_state().status = first_failure;
        diag::set_error_text("%s", first_text.c_str());
        return false;
    }
    diag::log_line("The single sign-on area was left incomplete; it is written once more.");
    clear_card_status();
    diag::clear_error_text();
    marked = false;
    return store_once(area, &marked);
}

}  // namespace dvx::token
