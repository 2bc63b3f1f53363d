/*
 * Simulates a smart card that answers command APDUs. The card keeps its files, password block and
 * try counter in config_, and its session state in optionals. A host selects a DF, gets a
 * challenge and authenticates with a MAC of it, which lets CHANGE REFERENCE DATA install a DES
 * session key. That key then encrypts READ BINARY and UPDATE BINARY with CLA 08. A DF with a
 * transport key instead takes the session key after VERIFY, and a remote-reset MAC re-opens a
 * blocked password. Selecting another DF drops the state tied to the old one.
 */
#include "reader/card.h"

#include <algorithm>

#include "platform/clock.h"
#include "reader/card_crypto.h"

namespace dvx::sim::reader {

namespace {

// These values appear in P2 to name the key a command addresses.
constexpr std::uint8_t key_reference_authentication = 0x91;
constexpr std::uint8_t key_reference_session = 0x92;
constexpr std::uint8_t key_reference_remote_reset = 0x95;
constexpr std::uint16_t password_record_id = 0xCE17;
// Offsets in the password record.
constexpr std::size_t record_flags = 21, record_counter = 24, record_expiry = 28;
// These are bits of the byte at record_flags.
constexpr std::uint8_t flag_expires = 0x04, flag_counted = 0x08;
// This is the DES block size in bytes, used both for MACs and for padding.
constexpr std::size_t block = 8;
// A protected read names the size of its answer in Le: the wanted length + 13 (the cryptogram
// with up to a block of padding, its object header and the status). Like the tokens in the
// field, the card takes no other Le.
constexpr std::size_t protected_read_le_extra = 13;

Response status(std::uint16_t sw) { return Response{sw, {}}; }

// The caller must pass at least two bytes. For example, {0x3F, 0x00} gives 0x3F00.
std::uint16_t be16(std::span<const std::uint8_t> d) { return static_cast<std::uint16_t>(d[0] << 8 | d[1]); }

// The OS-dependent header of CHANGE REFERENCE DATA for the card's OS byte.
bool change_reference_header(std::uint8_t os_byte, std::uint8_t* cla, std::uint8_t* p1, bool* wrapped) {
    // Any OS byte not listed here has no session-key form of CHANGE REFERENCE DATA, so such
    // commands get sw_unknown_class.
    switch (os_byte) {
        case 1: *cla = 0x00; *p1 = 0x41; *wrapped = false; return true;
        case 2: case 3: case 4: *cla = 0x0C; *p1 = 0x21; *wrapped = true; return true;
        case 7: case 8: *cla = 0x9C; *p1 = 0x10; *wrapped = true; return true;
        default: return false;
    }
}

// OS bytes 1 to 4 tag the file size with 0x81 in SELECT's answer; every other byte uses 0x80.
bool size_tag_is_81(std::uint8_t os_byte) { return os_byte >= 1 && os_byte <= 4; }

// The unpadded length of ISO/IEC 7816-4 padded data, or false.
bool unpad(const std::vector<std::uint8_t>& plain, std::size_t* length) {
    // For example, AA BB 80 00 00 00 00 00 trims to n = 3 and finds 0x80 at index 2. The padding
    // is 6 bytes, so the length is 2. All zeros or a missing 0x80 fail, as does padding longer
    // than one block.
    std::size_t n = plain.size();
    while (n > 0 && plain[n - 1] == 0) --n;
    if (n == 0 || plain[n - 1] != 0x80 || plain.size() - (n - 1) > block) return false;
    *length = n - 1;
    return true;
}

}  // namespace

// Drops all session state and scrubs the session key first. The password block and the try counter
// in config_ survive.
void Card::reset() {
    password_df_.reset();
    reset_challenge_.reset();
    df_.reset();
    ef_.reset();
    challenge_.reset();
    authenticated_df_.reset();
    if (session_key_) crypto::cleanse(session_key_->data(), session_key_->size());
    session_key_.reset();
}

// df_ is an index into config_.dfs; it is empty while the master file is selected.
CardDf* Card::current_df() { return df_ ? &config_.dfs[*df_] : nullptr; }

CardFile* Card::current_ef() {
    CardDf* df = current_df();
    if (!df || !ef_) return nullptr;
    auto it = df->files.find(*ef_);
    return it == df->files.end() ? nullptr : &it->second;
}

// Clears only the state tied to a DF; the caller then sets df_. A pending remote-reset challenge
// is kept.
void Card::leave_df() {
    password_df_.reset();
    ef_.reset();
    challenge_.reset();
    authenticated_df_.reset();
    session_key_.reset();
}

// Only SELECT, GET DATA, GET CHALLENGE, EXTERNAL AUTHENTICATE and VERIFY demand CLA 00 here. The
// other commands check their own class, because secure messaging uses other values.
Response Card::process(const Command& c) {
    switch (c.ins) {
        case 0xA4: return c.cla == 0x00 ? select(c) : status(sw_unknown_class);
        case 0xCA: return c.cla == 0x00 ? get_data(c) : status(sw_unknown_class);
        case 0x84: return c.cla == 0x00 ? get_challenge(c) : status(sw_unknown_class);
        case 0x82: return c.cla == 0x00 ? external_authenticate(c) : status(sw_unknown_class);
        case 0x24: return change_reference_data(c);
        case 0xB0: return read_binary(c);
        case 0xD6: return update_binary(c);
        case 0x20: return c.cla == 0x00 ? verify(c) : status(sw_unknown_class);
        default: return status(sw_unknown_instruction);
    }
}

Response Card::select(const Command& c) {
    // With P1 00, an EF of the current DF is tried first, then 3F00 (back to the master file),
    // then a DF by file id.
    if (c.p1 == 0x00 && (c.p2 == 0x0C || c.p2 == 0x00) && c.data.size() == 2) {
        if (CardDf* df = current_df(); df && df->files.count(be16(c.data))) {
            ef_ = be16(c.data);
            return status(sw_ok);
        }
        if (be16(c.data) == 0x3F00) {
            leave_df();
            df_.reset();
            return status(sw_ok);
        }
        for (std::size_t i = 0; i < config_.dfs.size(); ++i)
            if (config_.dfs[i].file_id == be16(c.data)) {
                leave_df();
                df_ = i;
                return status(sw_ok);
            }
        return status(sw_file_not_found);
    }
    // Selection by name skips DFs with an empty name, so empty data never matches.
    if (c.p1 == 0x04 && c.p2 == 0x0C) {
        for (std::size_t i = 0; i < config_.dfs.size(); ++i)
            if (!config_.dfs[i].name.empty() && std::ranges::equal(config_.dfs[i].name, c.data)) {
                leave_df();
                df_ = i;
                return status(sw_ok);
            }
        return status(sw_file_not_found);
    }
    if (c.p1 != 0x02 || (c.p2 != 0x00 && c.p2 != 0x0C)) return status(sw_wrong_p1p2);
    if (c.data.size() != 2) return status(sw_wrong_length);
    CardDf* df = current_df();
    if (!df || !df->files.count(be16(c.data))) return status(sw_file_not_found);
    ef_ = be16(c.data);
    if (c.p2 == 0x0C) return status(sw_ok);
    const auto size = static_cast<std::uint16_t>(current_ef()->content.size());
    const std::uint8_t size_tag = size_tag_is_81(config_.os_byte) ? 0x81 : 0x80;
    // This is an FCI template of 11 bytes: the 2-byte size under the OS's tag, a one-byte
    // descriptor and the 2-byte file id. For example, a 300-byte file gives size bytes 01 2C.
    Response r{sw_ok, {0x6F, 0x0B, size_tag, 0x02, static_cast<std::uint8_t>(size >> 8),
                       static_cast<std::uint8_t>(size), 0x82, 0x01, 0x01, 0x83, 0x02, c.data[0], c.data[1]}};
    return r;
}

Response Card::get_data(const Command& c) {
    // Only P1P2 01 82 is answered, with 00 followed by the OS byte.
    if (c.p1 != 0x01 || c.p2 != 0x82) return status(sw_data_not_found);
    return Response{sw_ok, {0x00, config_.os_byte}};
}

Response Card::get_challenge(const Command& c) {
    if (c.le != 16 && c.le != 8) return status(sw_wrong_length);
    // The stored challenge is always this 16-byte array, so an 8-byte challenge keeps eight
    // trailing zeros.
    std::array<std::uint8_t, 16> challenge{};
    crypto::random_bytes(std::span<std::uint8_t>(challenge.data(), c.le));
    challenge_ = challenge;
    // Only a 16-byte challenge taken in a DF with a remote-reset key can later be used for a
    // remote reset.
    if (CardDf* df = current_df(); df && df->remote_reset_key && c.le == 16) reset_challenge_ = challenge;
    return Response{sw_ok, std::vector<std::uint8_t>(challenge.begin(), challenge.begin() + c.le)};
}

Response Card::external_authenticate(const Command& c) {
    // The challenge is used up by this attempt, whatever its outcome.
    const auto challenge = challenge_;
    challenge_.reset();
    authenticated_df_.reset();
    session_key_.reset();
    // A remote reset uses its own stored challenge. By this point the session key and the
    // authentication have already been cleared.
    if (c.p1 == 0x00 && c.p2 == key_reference_remote_reset) return remote_reset(c);
    if (c.p1 != 0x00 || c.p2 != key_reference_authentication) return status(sw_wrong_p1p2);
    if (c.data.size() != block) return status(sw_wrong_length);
    CardDf* df = current_df();
    if (!challenge || !df || !df->keys) return status(sw_conditions_not_satisfied);
    std::array<std::uint8_t, 8> expected{};
    // The expected answer is crypto::retail_mac of the stored challenge under the DF's second key.
    if (!crypto::retail_mac((*df->keys)[1], *challenge, &expected)) return status(sw_conditions_not_satisfied);
    if (!std::ranges::equal(expected, c.data)) return status(sw_verification_failed);
    // Recording the DF binds the authentication to it; the protected commands check
    // authenticated_df_ against df_.
    authenticated_df_ = df_;
    return status(sw_ok);
}

Response Card::change_reference_data(const Command& c) {
    // CLA 00, P1 01 with key 91 sets a new password block, which is a different operation from
    // installing a session key.
    if (c.cla == 0x00 && c.p1 == 0x01 && c.p2 == key_reference_authentication) return set_password(c);
    std::uint8_t cla = 0, p1 = 0;
    bool wrapped = false;
    if (!change_reference_header(config_.os_byte, &cla, &p1, &wrapped) || c.cla != cla) return status(sw_unknown_class);
    if (c.p1 != p1 || c.p2 != key_reference_session) return status(sw_wrong_p1p2);
    std::span<const std::uint8_t> cryptogram = c.data;
    if (wrapped) {
        static constexpr std::uint8_t head[] = {0x86, 0x11, 0x01};
        // The 19 bytes are a 3-byte header, whose length byte 0x11 = 17 covers a leading 01 and
        // the 16 bytes that follow, then the cryptogram.
        if (c.data.size() != 19 || !std::equal(std::begin(head), std::end(head), c.data.begin()))
            return status(sw_sm_data_incorrect);
        cryptogram = c.data.subspan(3);
    }
    if (cryptogram.size() != 16) return status(sw_wrong_length);
    // In a DF with a transport key, the session key comes from a prior VERIFY rather than from
    // EXTERNAL AUTHENTICATE.
    if (current_df() && current_df()->transport_key) return send_password_area_key(cryptogram);
    if (!authenticated_df_ || authenticated_df_ != df_) return status(sw_security_not_satisfied);
    std::vector<std::uint8_t> block_plain;
    const auto& key3 = (*config_.dfs[*df_].keys)[2];
    // The cryptogram is decrypted with the first 8 bytes of the DF's third key. The result must be
    // the 8-byte key followed by a 0x80 padding marker.
    if (!crypto::des_cbc(false, std::span<const std::uint8_t>(key3.data(), block), cryptogram, &block_plain) ||
        block_plain[8] != 0x80)
        return status(sw_wrong_data);
    std::array<std::uint8_t, 8> key{};
    std::copy_n(block_plain.begin(), block, key.begin());
    crypto::cleanse(block_plain.data(), block_plain.size());
    session_key_ = key;
    return status(sw_ok);
}

Response Card::read_binary(const Command& c) {
    CardFile* file = current_ef();
    if (!file) return status(sw_no_current_ef);
    // P1 and P2 together form a 15-bit-or-wider offset; for example, P1 01 and P2 10 give offset
    // 272.
    const std::size_t offset = static_cast<std::size_t>(c.p1 << 8 | c.p2);
    if (c.cla == 0x08) return read_protected(*file, offset, c);
    if (c.cla != 0x00) return status(sw_unknown_class);
    if (file->protected_access) return status(sw_security_not_satisfied);
    if (offset > file->content.size()) return status(sw_wrong_offset);
    // Le 0 asks for 256 bytes. A short file gives a short answer: 100 bytes at offset 90 with Le
    // 20 returns 10 bytes with sw_end_of_file.
    const std::size_t wanted = c.le == 0 ? 256 : c.le;
    const std::size_t n = std::min(wanted, file->content.size() - offset);
    Response r{n == wanted ? sw_ok : sw_end_of_file, {}};
    r.data.assign(file->content.begin() + static_cast<std::ptrdiff_t>(offset),
                  file->content.begin() + static_cast<std::ptrdiff_t>(offset + n));
    return r;
}

Response Card::read_protected(const CardFile& file, std::size_t offset, const Command& c) {
    if (!session_key_ || authenticated_df_ != df_) return status(sw_security_not_satisfied);
    if (c.data.size() != 3 || c.data[0] != 0x96 || c.data[1] != 0x01) return status(sw_sm_data_incorrect);
    // The data must be 96 01 nn, where nn is the wanted length and 0 means 256.
    const std::size_t wanted = c.data[2] == 0 ? 256 : c.data[2];
    const std::size_t le = wanted + protected_read_le_extra;
    // Since Le cannot exceed 255, at most 242 bytes can be read, and nn = 0 is always refused.
    if (le > 0xFF) return status(sw_wrong_length);
    // The expected Le is put in the low byte of the status, so the host learns the right value.
    if (c.le != le) return status(static_cast<std::uint16_t>(sw_wrong_le | le));
    // Unlike a plain read, the whole range must lie in the file.
    if (offset + wanted > file.content.size()) return status(sw_wrong_offset);
    std::vector<std::uint8_t> plain(file.content.begin() + static_cast<std::ptrdiff_t>(offset),
                                    file.content.begin() + static_cast<std::ptrdiff_t>(offset + wanted));
    // Padding always adds at least the 0x80, so 16 bytes become 24. The answer is then 87 19 01
    // plus 24 bytes, and Le = 16 + 13 = 29.
    plain.push_back(0x80);
    while (plain.size() % block) plain.push_back(0);
    std::vector<std::uint8_t> cryptogram;
    const bool ok = crypto::des_cbc(true, *session_key_, plain, &cryptogram);
    crypto::cleanse(plain.data(), plain.size());
    if (!ok || cryptogram.size() + 1 > 0xFF || cryptogram.size() + 3 > 256) return status(sw_wrong_length);
    Response r{sw_ok, {0x87, static_cast<std::uint8_t>(cryptogram.size() + 1), 0x01}};
    r.data.insert(r.data.end(), cryptogram.begin(), cryptogram.end());
    ++protected_reads_;
    return r;
}

Response Card::update_binary(const Command& c) {
    CardFile* file = current_ef();
    if (!file) return status(sw_no_current_ef);
    const std::size_t offset = static_cast<std::size_t>(c.p1 << 8 | c.p2);
    if (c.cla == 0x08) return update_protected(*file, offset, c);
    if (c.cla != 0x00) return status(sw_unknown_class);
    if (file->protected_access) return status(sw_security_not_satisfied);
    // The whole write must fit in the file; a write that would run past the end changes nothing.
    if (offset + c.data.size() > file->content.size()) return status(sw_wrong_offset);
    std::copy(c.data.begin(), c.data.end(), file->content.begin() + static_cast<std::ptrdiff_t>(offset));
    return status(sw_ok);
}

Response Card::update_protected(CardFile& file, std::size_t offset, const Command& c) {
    if (!session_key_ || authenticated_df_ != df_) return status(sw_security_not_satisfied);
    const auto d = c.data;
    // The data must be 87, a length covering the rest, then 01 and at least one whole block of
    // cryptogram.
    if (d.size() < 3 + block || d[0] != 0x87 || d[1] != d.size() - 2 || d[2] != 0x01 || (d.size() - 3) % block)
        return status(sw_sm_data_incorrect);
    std::vector<std::uint8_t> plain;
    if (!crypto::des_cbc(false, *session_key_, d.subspan(3), &plain)) return status(sw_sm_data_incorrect);
    std::size_t n = 0;
    const bool padded = unpad(plain, &n);
    if (!padded) {
        crypto::cleanse(plain.data(), plain.size());
        return status(sw_sm_data_incorrect);
    }
    if (offset + n > file.content.size()) return status(sw_wrong_offset);
    std::copy_n(plain.begin(), n, file.content.begin() + static_cast<std::ptrdiff_t>(offset));
    crypto::cleanse(plain.data(), plain.size());
    // The counters count only commands that succeeded.
    ++protected_writes_;
    return status(sw_ok);
}

Response Card::verify(const Command& c) {
    if (c.p1 != 0x00 || c.p2 != 0x91) return status(sw_wrong_p1p2);
    // The data length must equal the stored block's length; a wrong length costs no try.
    if (c.data.size() != config_.password_block.size()) return status(sw_wrong_length);
    // A blocked card refuses even the right password until a remote reset restores the tries.
    if (config_.tries_left <= 0) return status(sw_blocked);
    if (std::ranges::equal(config_.password_block, c.data)) {
        // The tries are restored before the password record is checked, so a record refusal still
        // resets the counter.
        config_.tries_left = config_.max_tries;
        const std::uint16_t allowed = password_record_allows();
        if (allowed != sw_ok) return status(allowed);
        // Only in a DF with a transport key does VERIFY allow setting the password and sending the
        // password area key.
        if (current_df() && current_df()->transport_key) password_df_ = df_;
        return status(sw_ok);
    }
    // For example, with two tries left, one wrong answer gives sw_verification_failed and the next
    // gives sw_blocked.
    return status(--config_.tries_left <= 0 ? sw_blocked : sw_verification_failed);
}

std::uint16_t Card::password_record_allows() {
    CardFile* record = nullptr;
    for (CardDf& df : config_.dfs)
        if (auto it = df.files.find(password_record_id); it != df.files.end()) record = &it->second;
    // A record shorter than 36 bytes, or no record at all, places no limit.
    if (!record || record->content.size() < record_expiry + 8) return sw_ok;
    auto& r = record->content;
    if (r[record_flags] & flag_expires) {
        std::uint32_t expiry = 0;
        // Each of the eight bytes holds a digit value 0 to 9, read as YYYYMMDD and compared with
        // today in the same form. The expiry day itself is still allowed.
        for (std::size_t i = 0; i < 8; ++i) expiry = expiry * 10 + r[record_expiry + i];
        const dvx::platform::LocalTime now = dvx::platform::local_time_now();
        const std::uint32_t today = now.year * 10000u + now.month * 100u + now.day;
        if (today > expiry) return sw_reference_not_usable;
    }
    // The counter is a little-endian value used up by each accepted VERIFY. It is only reached
    // when the expiry passed, so an expired record keeps its count. For example, 01 00 allows one
    // more logon and is then stored as 00 00.
    if (r[record_flags] & flag_counted) {
        std::uint16_t counter = static_cast<std::uint16_t>(r[record_counter] | r[record_counter + 1] << 8);
        if (counter == 0) return sw_reference_not_usable;
        --counter;
        r[record_counter] = static_cast<std::uint8_t>(counter);
        r[record_counter + 1] = static_cast<std::uint8_t>(counter >> 8);
    }
    return sw_ok;
}

Response Card::set_password(const Command& c) {
    if (c.data.size() != config_.password_block.size()) return status(sw_wrong_length);
    // password_df_ comes from VERIFY in a transport-key DF or from a remote reset. It is not
    // cleared here, so further changes may follow.
    if (!password_df_ || password_df_ != df_) return status(sw_security_not_satisfied);
    std::copy(c.data.begin(), c.data.end(), config_.password_block.begin());
    config_.tries_left = config_.max_tries;
    return status(sw_ok);
}

Response Card::remote_reset(const Command& c) {
    // The reset challenge and the ordinary challenge are both used up whatever the outcome.
    const auto challenge = reset_challenge_;
    reset_challenge_.reset();
    challenge_.reset();
    if (c.data.size() != block) return status(sw_wrong_length);
    CardDf* df = current_df();
    if (!challenge || !df || !df->remote_reset_key) return status(sw_conditions_not_satisfied);
    std::array<std::uint8_t, 8> expected{};
    if (!crypto::retail_mac(*df->remote_reset_key, *challenge, &expected)) return status(sw_conditions_not_satisfied);
    if (!std::ranges::equal(expected, c.data)) return status(sw_verification_failed);
    // Success restores the tries and grants the right to set a new password in this DF.
    config_.tries_left = config_.max_tries;
    password_df_ = df_;
    return status(sw_ok);
}

Response Card::send_password_area_key(std::span<const std::uint8_t> cryptogram) {
    if (!password_df_ || password_df_ != df_) return status(sw_security_not_satisfied);
    std::vector<std::uint8_t> plain;
    // The cryptogram is decrypted with the whole transport key. Byte 8 must be the 0x80 marker
    // after the 8-byte key.
    if (!crypto::des_cbc(false, *current_df()->transport_key, cryptogram, &plain) || plain[8] != 0x80)
        return status(sw_wrong_data);
    std::array<std::uint8_t, 8> key{};
    std::copy_n(plain.begin(), block, key.begin());
    crypto::cleanse(plain.data(), plain.size());
    session_key_ = key;
    // Marking the DF authenticated lets protected reads and writes follow without EXTERNAL
    // AUTHENTICATE.
    authenticated_df_ = df_;
    return status(sw_ok);
}

}  // namespace dvx::sim::reader
