/*
 * Converts the 150-byte password record between card bytes and PasswordRecord, keeps its six-entry
 * history, and turns expiry dates into the record's digit bytes and back. Parsing and writing walk
 * the fields in the same order, so they mirror each other field by field. Date arithmetic passes
 * through a day count from 1970-01-01, so adding days crosses month, year and leap-day boundaries
 * without special cases.
 */
#include "token/password_record.h"

#include <algorithm>

#include "util/byte_cursor.h"
#include "util/wipe.h"

namespace dvx::token {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t days_from_civil(std::int64_t y, std::int64_t m, std::int64_t d) {
    // Years are counted from March, so January and February belong to the previous year and the
    // leap day falls at the end of the year.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    // Day of the March-based year: 1 March gives (153*0+2)/5 = 0, and 1 January gives (153*10+2)/5
    // = 306.
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Example: 1970-01-01 gives y 1969, era 4, yoe 369, doy 306 and doe 135080, and 4*146097 +
    // 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

void civil_from_days(std::int64_t z, std::int64_t* y, std::int64_t* m, std::int64_t* d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    // Year of the era, 0..399; the correction terms undo the leap days counted inside the
    // 146097-day era.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp + (mp < 10 ? 3 : -9);
    *y = yoe + era * 400 + (*m <= 2);
}

// The month must be 1..12; expiry_date checks this before it calls here.
std::uint32_t days_in_month(std::uint32_t year, std::uint32_t month) {
    static constexpr std::uint32_t days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

}  // namespace

PasswordRecord::~PasswordRecord() {
    util::secure_wipe(app_key.data(), app_key.size());
    for (auto& v : history) util::secure_wipe(v.data(), v.size());
    util::secure_wipe(head.data(), head.size());
}

bool parse_password_record(std::span<const std::uint8_t> bytes, PasswordRecord& out) {
    if (bytes.size() != password_record_size) return false;
    util::ByteReader r(bytes);
    r.copy_to(out.head);
    out.flags = r.u8();
    out.allowance = r.le16();
    out.counter = r.le16();
    out.validity_days = r.le16();
    r.copy_to(out.expiry);
    out.min_length = r.u8();
    out.max_length = r.u8();
    r.copy_to(out.app_key);
    for (auto& v : out.history) r.copy_to(v);
    // The fields add up to 21+1+2+2+2+8+1+1+16+96 = 150 bytes, so a complete read leaves nothing
    // over.
    return r.ok() && r.remaining() == 0;
}

void write_password_record(const PasswordRecord& record, std::span<std::uint8_t, password_record_size> out) {
    util::ByteWriter w(out);
    w.bytes(record.head).u8(record.flags).le16(record.allowance).le16(record.counter).le16(record.validity_days);
    w.bytes(record.expiry).u8(record.min_length).u8(record.max_length).bytes(record.app_key);
    for (const auto& v : record.history) w.bytes(v);
}

void write_password_history(const PasswordRecord& record, std::span<std::uint8_t, 96> out) {
    util::ByteWriter w(out);
    for (const auto& v : record.history) w.bytes(v);
}

int password_history_index(const PasswordRecord& record, std::span<const std::uint8_t, password_value_size> value) {
    for (std::size_t i = 0; i < record.history.size(); ++i)
        if (std::ranges::equal(record.history[i], value)) return static_cast<int>(i);
    return -1;
}

void push_password_history(PasswordRecord& record, std::span<const std::uint8_t, password_value_size> value) {
    // Entries 0..4 move into 1..5 before the copy, so entry 0 is not overwritten while it still
    // has to move.
    std::move_backward(record.history.begin(), record.history.end() - 1, record.history.end());
    std::ranges::copy(value, record.history.front().begin());
}

// Example: 2024-12-30 plus 3 days is 2025-01-02, written as 2,0,2,5,0,1,0,2; only the last four
// digits of the year are kept.
ExpiryDigits expiry_digits(const platform::LocalTime& today, std::uint32_t days) {
    std::int64_t y = 0, m = 0, d = 0;
    civil_from_days(days_from_civil(today.year, today.month, today.day) + days, &y, &m, &d);
    ExpiryDigits out{};
    const std::int64_t parts[] = {y / 1000 % 10, y / 100 % 10, y / 10 % 10, y % 10, m / 10, m % 10, d / 10, d % 10};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(parts[i]);
    return out;
}

bool expiry_date(const ExpiryDigits& digits, std::uint32_t* year, std::uint32_t* month, std::uint32_t* day) {
    std::uint32_t n[3] = {};
    const std::size_t widths[3] = {4, 2, 2};
    std::size_t at = 0;
    for (std::size_t part = 0; part < 3; ++part)
        for (std::size_t i = 0; i < widths[part]; ++i, ++at) {
            if (digits[at] > 9) return false;
            n[part] = n[part] * 10 + digits[at];
        }
    // The month test runs first, so days_in_month never indexes its table out of range; digits
    // 2,0,2,4,0,2,3,0 fail because February 2024 has 29 days.
    if (n[1] < 1 || n[1] > 12 || n[2] < 1 || n[2] > days_in_month(n[0], n[1])) return false;
    *year = n[0];
    *month = n[1];
    *day = n[2];
    return true;
}

void make_password_block(std::string_view password, std::span<std::uint8_t, 16> block) {
    std::ranges::fill(block, std::uint8_t{0});
    if (password.empty()) return;
    // Example: "abc" fills abcabcabcabcabca, and a longer password contributes only its first 16
    // bytes; the empty check also avoids a modulo by zero.
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<std::uint8_t>(password[i % std::min(password.size(), block.size())]);
}

}  // namespace dvx::token
