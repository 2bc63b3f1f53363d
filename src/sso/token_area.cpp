/*
 * Converts between the token area and the ordinary blob. The area holds a count byte, that many
 * fixed-size records (three zero-terminated ANSI fields for domain, user and password, then the
 * two little-endian halves of the last-use time), and, when it fits, a SHA-1 digest of the record
 * bytes. Reading appends each record through append_sso_record and checks the digest; writing lays
 * out the shared table the same way and digests each record as written.
 */
#include "sso/token_area.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "crypto/sha1.h"
#include "diag/log.h"
#include "platform/text.h"
#include "sso/sso_blob.h"
#include "sso/sso_state.h"
#include "sso/sso_store.h"
#include "util/byte_cursor.h"
#include "util/wipe.h"

namespace dvx::sso {

namespace {

// The text of a zero-terminated field; false when no terminator lies inside it.
bool field_text(std::span<const std::uint8_t> field, std::string* out) {
    // A field filled to its last byte with no zero is rejected; "ab" then zeros gives "ab".
    const auto end = std::find(field.begin(), field.end(), std::uint8_t{0});
    if (end == field.end()) return false;
    out->assign(field.begin(), end);
    return true;
}

struct Account {
    std::u16string domain, user, password;
    std::uint32_t low = 0, high = 0;
    ~Account() { util::secure_wipe(password.data(), password.size() * sizeof(char16_t)); }
};

// Reads the fields and halves in layout order; r.ok() then confirms nothing ran past the record.
// Fails on a missing terminator, a short record or a failed conversion, and the ANSI password is
// wiped either way.
bool read_record(std::span<const std::uint8_t> record, Account& a) {
    util::ByteReader r(record);
    std::string domain, user, password;
    const bool ok = field_text(r.bytes(token_domain_size), &domain) && field_text(r.bytes(token_user_size), &user) &&
                    field_text(r.bytes(token_password_size), &password);
    a.low = r.le32();
    a.high = r.le32();
    const bool converted = ok && r.ok() && platform::multibyte_to_wide(platform::cp_acp, domain, &a.domain) &&
                           platform::multibyte_to_wide(platform::cp_acp, user, &a.user) &&
                           platform::multibyte_to_wide(platform::cp_acp, password, &a.password);
    util::secure_wipe(password.data(), password.size());
    return converted;
}

void log_account(const std::u16string& user, std::uint32_t low, std::uint32_t high) {
    // Treats the halves as 100-nanosecond ticks since 1601 and moves to seconds since 1970; e.g.
    // 116444736000000000 gives seconds 0.
    const std::uint64_t ft = (std::uint64_t{high} << 32) | low;
    const std::int64_t seconds = static_cast<std::int64_t>(ft / 10000000ull) - 11644473600ll;
    // Floor division keeps rem in 0..86399 before 1970; seconds -1 gives days -1, rem 86399.
    const std::int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
    const std::int64_t rem = seconds - days * 86400;
    // Civil date of `days` since 1970-01-01.
    std::int64_t z = days + 719468;
    // Days 0 traces as z 719468, era 4, doe 135080, yoe 369, doy 306, mp 10, so d 1, m 1, y 1970:
    // logged as 01-01-1970 00:00:00.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097, doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
    const std::int64_t d = doy - (153 * mp + 2) / 5 + 1, m = mp + (mp < 10 ? 3 : -9), y = yoe + era * 400 + (m <= 2);
    diag::log_line("%S %02d-%02d-%04d %02d:%02d:%02d", user, static_cast<int>(d), static_cast<int>(m),
                   static_cast<int>(y), static_cast<int>(rem / 3600), static_cast<int>(rem / 60 % 60),
                   static_cast<int>(rem % 60));
}

// Cuts to `chars` characters and converts to the ANSI code page, zero-padded into `field`.
void put_field(util::ByteWriter& w, std::u16string_view text, std::size_t place) {
    std::string ansi;
    // Keeps place - 1 characters, then cuts the ANSI text again since a multibyte code page can
    // lengthen it, so a zero always ends the field; place 5 and "abcdef" give "abcd" and one zero.
    platform::wide_to_multibyte(platform::cp_acp, text.substr(0, place - 1), &ansi);
    if (ansi.size() > place - 1) ansi.resize(place - 1);
    w.bytes(std::span(reinterpret_cast<const std::uint8_t*>(ansi.data()), ansi.size()));
    w.fill(place - ansi.size(), 0);
    util::secure_wipe(ansi.data(), ansi.size());
}

// The signature is a digest of the records, passwords included: one guess of a password costs
// one digest to check against it. The log names the value and its size, never its bytes.
void log_signature_size(const char* label, std::size_t size) {
    diag::log_line("%s %lu bytes", label, static_cast<std::uint32_t>(size));
}

}  // namespace

// The blob is zeroed first and on every failure, so it never holds part of an area. One record
// that cannot be read or does not fit within `size` makes the whole area invalid.
TokenAreaStatus token_area_to_blob(std::span<const std::uint8_t, token_area_size> area, std::uint8_t* blob,
                                   std::uint32_t size, bool* signed_area) {
    if (signed_area) *signed_area = false;
    std::memset(blob, 0, size);
    const std::size_t count = area[0];
    if (count > token_max_records) return TokenAreaStatus::overflow;
    crypto::sha1 digest;
    std::uint32_t offset = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const auto record = area.subspan(1 + token_record_size * i, token_record_size);
        Account a;
        if (!read_record(record, a)) {
            std::memset(blob, 0, size);
            return TokenAreaStatus::invalid;
        }
        if (!append_sso_record(a.user, a.password, a.domain, a.low, a.high, blob, &offset, size)) {
            std::memset(blob, 0, size);
            return TokenAreaStatus::invalid;
        }
        log_account(a.user, a.low, a.high);
        digest.update(record);
    }
    const std::size_t behind = 1 + token_record_size * count;
    // No records, or no room for a signature behind them, means the area is accepted unsigned.
    if (count == 0 || token_area_size - behind < token_signature_size) return TokenAreaStatus::ok;
    if (signed_area) *signed_area = true;
    const auto stored = area.subspan(behind, token_signature_size);
    util::SecretArray<std::uint8_t, crypto::sha1::digest_size> computed;
    digest.final(computed.bytes);
    const bool zero = std::all_of(stored.begin(), stored.end(), [](std::uint8_t b) { return b == 0; });
    // An all-zero signature slot is accepted like a matching one, with signed_area already true.
    if (zero || std::equal(stored.begin(), stored.end(), computed.bytes.begin())) return TokenAreaStatus::ok;
    diag::log_error(0, "SSO data is invalid. The data might has been encrypted using different key.");
    log_signature_size("Calculated SSO signature:", computed.bytes.size());
    log_signature_size("Current SSO signature:", stored.size());
    diag::log_line("Clear SSO data.");
    std::memset(blob, 0, size);
    return TokenAreaStatus::bad_signature;
}

void table_to_token_area(std::span<std::uint8_t, token_area_size> area) {
    std::fill(area.begin(), area.end(), std::uint8_t{0});
    const auto& table = sso_state().table;
    // The table is newest first, so only the most recently used accounts are written when it holds
    // more.
    const std::size_t count = std::min(table.size(), token_max_records);
    util::ByteWriter w(area);
    w.u8(static_cast<std::uint8_t>(count));
    diag::log_line("Save SSO data to e-tessera (%d items)", static_cast<int>(count));
    crypto::sha1 digest;
    for (std::size_t i = 0; i < count; ++i) {
        const sso_account& a = table[i];
        put_field(w, a.domain, token_domain_size);
        put_field(w, a.user_id, token_user_size);
        put_field(w, a.password, token_password_size);
        w.le32(a.last_use_low).le32(a.last_use_high);
        // Hashes the record just written at the offset the reader uses, so both sides digest the
        // same bytes.
        digest.update(area.subspan(1 + token_record_size * i, token_record_size));
        log_account(a.user_id, a.last_use_low, a.last_use_high);
    }
    if (count == 0) {
        diag::log_line("Data is empty.");
        return;
    }
    const std::size_t behind = 1 + token_record_size * count;
    // Written only when it fits whole behind the records, the reader's own rule.
    const std::size_t signature = token_area_size - behind >= token_signature_size ? token_signature_size : 0;
    diag::log_line("Signature size : %d", static_cast<int>(signature));
    if (signature == 0) return;
    util::SecretArray<std::uint8_t, crypto::sha1::digest_size> computed;
    digest.final(computed.bytes);
    w.bytes(computed.bytes);
    log_signature_size("SSO signature:", computed.bytes.size());
}

}  // namespace dvx::sso
