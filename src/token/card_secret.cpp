/*
 * Fetches one area's three access keys from the security driver and unwraps them. get_card_secret
 * first queries the key information answer and takes a 16-byte wrapping key from it. It then
 * queries the area's key tag, which area_key_tag picks from the file-name suffix, and decrypts
 * three 24-byte keys with extended DES in CBC mode under a zero IV. A failing step records the
 * driver's outcome and puts "Get secret failed." in front of the error text; only a full success
 * records the status (0, 0, 90 00).
 */
#include "token/card_secret.h"

#include <algorithm>
#include <array>

#include "diag/error_text.h"
#include "driver/queries/tag_queries.h"
#include "driver/crypto/token_crypto.h"
#include "token/card_status.h"
#include "util/byte_cursor.h"

namespace dvx::token {

namespace {

constexpr std::size_t answer_capacity = 1024;
constexpr std::size_t wrapping_key_offset = 68;
constexpr std::size_t wrapping_key_size = 16;
constexpr std::size_t first_key_offset = 7;
constexpr std::uint32_t mode_cbc = 1;

using Answer = util::SecretBytes;

// When the request reached the card, its status is recorded. When it was never sent, the reader
// status is recorded as 0 and the error text is replaced by the Windows error's message before the
// prefix is added.
bool query(platform::Handle driver, std::uint16_t tag, Answer& answer) {
    const driver::SendResult sent = driver::query_data_by_tag(driver, tag, answer.bytes, false);
    if (sent.ok()) return true;
    record_failure(sent.windows_error, sent.sent ? sent.status : 0);
    if (!sent.sent) diag::set_error_text_with_code(sent.windows_error, "");
    diag::add_error_text_front("Get secret failed.\n");
    return false;
}

// On failure the driver's cryptographic status (Windows error and status) is what gets recorded,
// not a card status word.
bool unwrap(platform::Handle driver, std::uint32_t pid, std::span<const std::uint8_t> wrapped,
            std::span<const std::uint8_t> wrapping_key, std::span<std::uint8_t> key) {
    static constexpr std::uint8_t zero_iv[8] = {};
    std::uint32_t length = 0;
    if (driver::token_extended_des_decrypt(driver, pid, wrapped, wrapping_key, zero_iv, mode_cbc, key, &length))
        return true;
    std::uint32_t windows_error = 0, status = 0;
    driver::token_crypto_status(&windows_error, &status);
    record_failure(windows_error, status);
    diag::add_error_text_front("Get secret failed.\n");
    return false;
}

}  // namespace

// std::ranges::equal also compares lengths, so a suffix of any other length gives 0, and
// get_card_secret then queries tag 0.
std::uint16_t area_key_tag(std::span<const std::uint8_t> suffix) {
    static constexpr std::uint8_t sso_area[] = {0xCE, 0x00, 0x07};
    static constexpr std::uint8_t certificate_area[] = {0xCE, 0x00, 0x10};
    if (std::ranges::equal(suffix, sso_area)) return tag_sso_area_keys;
    if (std::ranges::equal(suffix, certificate_area)) return tag_certificate_area_keys;
    return 0;
}

bool get_card_secret(platform::Handle driver, std::uint32_t pid, std::span<const std::uint8_t> suffix,
                     CardKeys& keys) {
    Answer info(answer_capacity);
    if (!query(driver, driver::tag_key_information, info)) return false;
    util::SecretArray<std::uint8_t, wrapping_key_size> wrapping_key;
    // The wrapping key is bytes 68 to 83 of the key information answer.
    util::ByteReader(info.bytes).seek(wrapping_key_offset).copy_to(wrapping_key.bytes);

    Answer wrapped(answer_capacity);
    if (!query(driver, area_key_tag(suffix), wrapped)) return false;
    util::ByteReader r(wrapped.bytes);
    // The keys sit back to back after offset 7: 7 + 3 × 24 puts them at bytes 7 to 78 of the
    // answer.
    r.seek(first_key_offset);
    // The loop stops at the first key that fails to unwrap, and the keys already unwrapped stay in
    // `keys`.
    for (auto* key : {&keys.key1, &keys.key2, &keys.key3})
        if (!unwrap(driver, pid, r.bytes(card_key_size), wrapping_key.bytes, key->bytes)) return false;
    record_success_status();
    return true;
}

}  // namespace dvx::token
