// Writes the seeds that a hand cannot make: protected reads whose cryptograms are real DES under
// the session key of the secure-messaging harness, token areas signed with their SHA-1, the help
// desk's real MAC3 response to the challenge the reset harness meets, blobs and registry values
// in the module's own layout, and one seed per operation, flow and scenario of the harnesses
// that take a selector. Everything is computed with the system's own cryptography (src/crypto)
// and layouts; the output is the same on every run.
//
//     dvx_fuzz_seedgen DIR     writes DIR/<corpus>/gen_<name> (DIR is usually tests/fuzz/corpus)
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "crypto/des.h"
#include "crypto/sha1.h"
#include "fuzz_agreed.h"
#include "fuzz_card.h"
#include "fuzz_random.h"
#include "fuzz_setup.h"
#include "secdrv/secdrv_sim.h"
#include "sso/sso_store.h"

// Defined outside this file; reset_seeds accepts its result only when it is exactly 16 characters
// long.
std::string fuzz_reset_right_response();

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// Output root taken from the one command-line argument; main sets it before any generator runs.
fs::path g_root;

// Creates the corpus directory when needed; the file opens for output without append, so a rerun
// replaces each seed rather than growing it.
void write(const std::string& corpus, const std::string& name, const Bytes& bytes) {
    const fs::path dir = g_root / corpus;
    fs::create_directories(dir);
    std::ofstream(dir / ("gen_" + name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Takes the left side by value and appends the right, so a chain of + lays the frames out in the
// order they are written.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// --- secure messaging -----------------------------------------------------------------------

// The plain data padded (80 00..) and DES-CBC encrypted under the harness's session key with a
// zero IV, as the card sends a protected READ BINARY answer: 87 L 01 cryptogram.
Bytes protected_answer(const Bytes& plain, bool break_padding = false) {
    // One marker byte, then zeros up to a multiple of 8, so a whole block still grows: 16 plain
    // bytes become 24, 5 become 8, 128 become 136. With break_padding the marker is 0x81, so the
    // decrypted text no longer ends in 80 00.. padding.
    Bytes padded = plain;
    padded.push_back(break_padding ? 0x81 : 0x80);
    while (padded.size() % 8 != 0) padded.push_back(0x00);
    Bytes cryptogram(padded.size());
    const std::array<std::uint8_t, 8> iv{};
    dvx::crypto::des_cbc(dvx::crypto::direction::encrypt, fuzz::sm_read_session_key, iv, padded, cryptogram);
    // The length byte counts the 01 indicator plus the cryptogram, 25 (0x19) for 16 plain bytes;
    // as a single byte it still holds the 137 of a 128-byte piece, the largest used here.
    Bytes answer = {0x87, static_cast<std::uint8_t>(cryptogram.size() + 1), 0x01};
    return answer + cryptogram;
}

// Counts up from first, wrapping at 256 through the cast: data_of(5, 0x10) is 10 11 12 13 14.
Bytes data_of(std::size_t n, std::uint8_t first) {
    Bytes d(n);
    for (std::size_t i = 0; i < n; ++i) d[i] = static_cast<std::uint8_t>(first + i);
    return d;
}

Bytes answer(const Bytes& response, fuzz::Answer kind = fuzz::Answer::ok, std::uint16_t value = 0x9000) {
    Bytes out;
    fuzz::card_answer(out, response, kind, value);
    return out;
}

// GET DATA (card OS 4) and SELECT with a file control information naming a 761-byte file.
Bytes select_with_fci() {
    // The FCI tag 81 holds 02 F9, which is 761, the size token_area builds.
    return answer({0x01, 0x04}) + answer({0x6F, 0x04, 0x81, 0x02, 0x02, 0xF9});
}

// The parameter bytes for a one-piece read of `piece` bytes and a chunked read of `total`.
Bytes sm_parameters(std::size_t piece, std::size_t total) {
    // Piece 16 and total 300 give 0F and 64; piece must lie in 1..256 and total must be a multiple
    // of 3 up to 765 to survive these single bytes. A total of 0 is written as 0.
    return {static_cast<std::uint8_t>(piece - 1), static_cast<std::uint8_t>(total / 3)};
}

void sm_read_seeds() {
    write("sm_read", "one_piece", sm_parameters(16, 0) + answer(protected_answer(data_of(16, 0x20))) + select_with_fci());
    write("sm_read", "full_piece",
          sm_parameters(128, 0) + answer(protected_answer(data_of(128, 0x40))) + select_with_fci());
    Bytes chunked = sm_parameters(5, 300) + answer(protected_answer(data_of(5, 0x10)));
    // After the 5-byte piece, the 300 bytes go in chunks of at most 128: offsets 0, 128 and 256
    // give pieces of 128, 128 and 44, each counting from 0x61.
    for (std::size_t offset = 0; offset < 300; offset += 128)
        chunked = chunked + answer(protected_answer(data_of(std::min<std::size_t>(128, 300 - offset), 0x61)));
    write("sm_read", "chunked", chunked + select_with_fci());
    write("sm_read", "padding_wrong", sm_parameters(16, 0) + answer(protected_answer(data_of(16, 0x20), true)));
    // 16 bytes are announced but 15 encrypted; 15 plus the marker is exactly 16, so the cryptogram
    // has two blocks instead of three.
    write("sm_read", "length_other", sm_parameters(16, 0) + answer(protected_answer(data_of(15, 0x20))));
    // After the 1-byte piece and one full 128-byte chunk of the announced 300, the next chunk is
    // answered with status 6982 and no data.
    write("sm_read", "chunk_refused",
          sm_parameters(1, 300) + answer(protected_answer(data_of(1, 0x01))) +
              answer(protected_answer(data_of(128, 0x61))) + answer({}, fuzz::Answer::status_word, 0x6982));
    write("sm_read", "reader_status", sm_parameters(16, 0) + answer({}, fuzz::Answer::reader_status, 5));
    write("sm_read", "status_word", sm_parameters(16, 0) + answer({}, fuzz::Answer::status_word, 0x6A82));
    write("sm_read", "failed_call", sm_parameters(16, 0) + answer({}, fuzz::Answer::failed_call));
    Bytes wrong_tag = protected_answer(data_of(16, 0x20));
    wrong_tag[0] = 0x86;
    write("sm_read", "wrong_tag", sm_parameters(16, 0) + answer(wrong_tag));
    // The length becomes 0x41 (65) while only 25 bytes follow it: the 01 indicator and 24
    // cryptogram bytes.
    Bytes past = protected_answer(data_of(16, 0x20));
    past[1] = 0x41;  // says more than the answer holds
    write("sm_read", "length_past_answer", sm_parameters(16, 0) + answer(past));
    // A 1-byte piece, then a GET DATA reply of 01 07 instead of 01 04 and an FCI made of tags 82
    // and 80 instead of 81.
    write("sm_read", "fci_os5",
          sm_parameters(1, 0) + answer(protected_answer(data_of(1, 0x01))) + answer({0x01, 0x07}) +
              answer({0x6F, 0x08, 0x82, 0x01, 0x01, 0x80, 0x02, 0x01, 0x00, 0x00}));
}

// --- token area -------------------------------------------------------------------------------

struct Record {
    // token_area copies these without bounds checks into slots of 33 bytes (domain, user) and 21
    // bytes (password); a text that fills its slot has no zero byte after it.
    std::string domain, user, password;
    std::uint32_t low, high;
};

// Layout: a count byte, then 95-byte records from offset 1 (domain +0, user +33, password +66, low
// +87, high +91, both little-endian), then the SHA-1 of the records when signed. At most 8 records
// fit, since 1 + 8 x 95 is 761.
Bytes token_area(const std::vector<Record>& records, bool sign, bool break_signature = false) {
    Bytes area(761, 0);
    area[0] = static_cast<std::uint8_t>(records.size());
    dvx::crypto::sha1 digest;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const std::size_t at = 1 + 95 * i;
        const Record& r = records[i];
        std::copy(r.domain.begin(), r.domain.end(), area.begin() + static_cast<long>(at));
        std::copy(r.user.begin(), r.user.end(), area.begin() + static_cast<long>(at + 33));
        std::copy(r.password.begin(), r.password.end(), area.begin() + static_cast<long>(at + 66));
        for (int b = 0; b < 4; ++b) {
            area[at + 87 + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(r.low >> (8 * b));
            area[at + 91 + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(r.high >> (8 * b));
        }
        // The digest covers each finished 95-byte record, zero fill included, but not the count
        // byte.
        digest.update(std::span<const std::uint8_t>(area.data() + at, 95));
    }
    const std::size_t behind = 1 + 95 * records.size();
    // The 20-byte digest goes behind the last record only if it fits: 7 records end at 666 and
    // leave 95 bytes, 8 end at 761 and leave none, so 7 is the largest count that gets signed.
    if (sign && 761 - behind >= 20) {
        const auto d = digest.final();
        std::copy(d.begin(), d.end(), area.begin() + static_cast<long>(behind));
        // Flips the low bit of the eighth digest byte: the signature keeps its size and place but
        // no longer matches.
        if (break_signature) area[behind + 7] ^= 0x01;
    }
    return area;
}

// Even indices get domain CORP and odd ones an empty domain; passwords run Pass-3, Pass-10,
// Pass-17, and low grows by one per entry while high stays fixed.
std::vector<Record> records(std::size_t n) {
    std::vector<Record> out;
    for (std::size_t i = 0; i < n; ++i)
        out.push_back({i % 2 ? "" : "CORP", "user" + std::to_string(i), "Pass-" + std::to_string(i * 7 + 3),
                       0xD53E8000u + static_cast<std::uint32_t>(i), 0x01DA0000u});
    return out;
}

void token_area_seeds() {
    for (std::size_t n : {1u, 2u, 7u}) write("token_area", "signed_" + std::to_string(n), token_area(records(n), true));
    write("token_area", "full_8", token_area(records(8), false));
    // Three records with the 20 bytes behind them left zero.
    write("token_area", "signature_zero", token_area(records(3), false));
    write("token_area", "signature_wrong", token_area(records(3), true, true));
    auto longest = records(1);
    // Each text is one byte short of its slot, the longest that still keeps a zero byte after it.
    longest[0] = {std::string(32, 'D'), std::string(32, 'u'), std::string(20, 'p'), 1, 2};
    write("token_area", "fields_full", token_area(longest, true));
}

// --- the accounts blob and the registry values ------------------------------------------------

Bytes accounts_blob(std::size_t n) {
    // Starts from an all-zero blob of the module's size and adds the accounts through the module's
    // own update_gina_data, so the layout is whatever the module writes.
    Bytes blob(dvx::sso::sso_blob_size);
    for (std::size_t i = 0; i < n; ++i) {
        std::u16string user = u"user";
        // Appends the decimal digits of i; ASCII digits keep their values as char16_t.
        for (char c : std::to_string(i)) user.push_back(static_cast<char16_t>(c));
        dvx::sso::update_gina_data(blob.data(), dvx::sso::sso_blob_size, user.c_str(), u"Pass-word",
                                   i % 2 ? u"" : u"CORP", static_cast<std::uint32_t>(100 + i), 1);
    }
    dvx::sso::clear_sso_state();
    return blob;
}

// Little-endian UTF-16 per code unit plus a two-byte terminator: u"bob" becomes 62 00 6F 00 62 00
// 00 00.
Bytes utf16(const std::u16string& s) {
    Bytes out;
    for (char16_t c : s) {
        out.push_back(static_cast<std::uint8_t>(c));
        out.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

void blob_seeds() {
    write("sso_blob", "three_accounts", accounts_blob(3));
    write("sso_blob", "full_table", accounts_blob(100));
}

using namespace fuzz;  // the rows and types of the registry harness

Bytes value(RegistryRow row, RegistryType type, const Bytes& data) { return Bytes{row, type} + data; }

void registry_seeds() {
    const Bytes one = {1, 0, 0, 0};
    write("registry_values", "accounts_plain", value(row_accounts_plain, type_binary, accounts_blob(3)));
    write("registry_values", "accounts_raw", value(row_accounts, type_binary, data_of(64, 3)));
    write("registry_values", "default_user", value(row_default_user, type_binary, utf16(u"CORP\\bob")));
    write("registry_values", "legacy_default_user", value(row_legacy_default_user, type_binary, utf16(u"carol")));
    write("registry_values", "legacy_credential", value(row_legacy_credential, type_binary, data_of(48, 9)));
    write("registry_values", "disable_sso", value(row_disable_sso, type_dword, one));
    write("registry_values", "disable_screen_lock", value(row_disable_screen_lock, type_dword, one));
    write("registry_values", "authentication_after_logoff", value(row_authentication_after_logoff, type_dword, one));
    write("registry_values", "usage_scenario", value(row_usage_scenario, type_dword, {2, 0, 0, 0}));
    write("registry_values", "transport_key", value(row_transport_key, type_binary, data_of(8, 0x31)));
    write("registry_values", "transport_key_short", value(row_transport_key, type_binary, data_of(7, 0x31)));
    write("registry_values", "owf_key", value(row_owf_key1, type_binary, data_of(16, 0x51)));
    // No terminator here, unlike reader_name and logo, which append a zero byte.
    write("registry_values", "owf_key_text", value(row_owf_key4, type_sz, text("0123456789abcdef")));
    write("registry_values", "reader_name", value(row_reader_name, type_sz, text("FuzzReader") + Bytes{0}));
    write("registry_values", "reader_name_other", value(row_reader_name, type_sz, text("QRV_OTHER") + Bytes{0}));
    write("registry_values", "logo", value(row_logo, type_sz, text("c:\\windows") + Bytes{0}));
    write("registry_values", "logo_long", value(row_logo, type_expand_sz, Bytes(600, 'L')));
    write("registry_values", "debug", value(row_debug, type_dword, one));
}

// --- the reset response -----------------------------------------------------------------------

void reset_seeds() {
    const std::string right = fuzz_reset_right_response();
    // Anything but 16 characters ends the program with status 1, after the earlier seed groups are
    // already written.
    if (right.size() != 16) {
        std::fprintf(stderr, "no reset challenge\n");
        std::exit(1);
    }
    std::string lower = right;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string wrong = right;
    // Character 5 becomes '1' if it was '0' and '0' otherwise, so it always differs from right in
    // that place.
    wrong[5] = wrong[5] == '0' ? '1' : '0';
    write("reset_response", "right", text(right));
    write("reset_response", "right_new_password", text(right) + Bytes{0} + text("Fr1sch-Pass"));
    write("reset_response", "right_new_password_too_short", text(right) + Bytes{0} + text("ab"));
    write("reset_response", "right_new_password_too_long", text(right) + Bytes{0} + text(std::string(30, 'q')));
    write("reset_response", "right_lower_case", text(lower));
    write("reset_response", "right_then_more", text(right + "0123456789ABCDEF" + "77"));
    write("reset_response", "right_then_junk", text(right + "G1"));
    write("reset_response", "one_digit_wrong", text(wrong));
    write("reset_response", "too_short", text(right.substr(0, 14)));
    write("reset_response", "odd_length", text(right.substr(0, 15) + "Z"));
}

// --- selectors of the other harnesses -----------------------------------------------------------

void selector_seeds() {
    // Four seeds per selector byte 0 to 41: the bare byte, the byte with 24 bytes of 01, and two
    // with 24 zero bytes followed by the frames described below.
    for (std::uint8_t op = 0; op < 42; ++op) {
        write("driver_answers", "op_" + std::to_string(op), Bytes{op});
        write("driver_answers", "op_" + std::to_string(op) + "_variant", Bytes{op} + Bytes(24, 1));
        // The second request fails: DeviceIoControl, then a driver status.
        write("driver_answers", "op_" + std::to_string(op) + "_second_fails", Bytes{op} + Bytes(24, 0) + Bytes{0, 1, 0});
        write("driver_answers", "op_" + std::to_string(op) + "_status",
              Bytes{op} + Bytes(24, 0) + Bytes{2, 0x84, 0x80, 0, 0});
    }
    // Each name's index is the selector byte written first, so the loop bound of 9 has to match
    // this list.
    static const char* flows[] = {"load", "store", "password_check", "password_change", "reset",
                                  "plain_objects", "same_card", "accounts", "plain_reads"};
    for (std::uint8_t flow = 0; flow < 9; ++flow) {
        write("card_answers", flows[flow], Bytes{flow, 1});
        write("card_answers", std::string(flows[flow]) + "_variant", Bytes{flow, 0});
        // The fifth frame's answer changed: status word 6A 82, then a removed card.
        write("card_answers", std::string(flows[flow]) + "_status_word", Bytes{flow, 1, 0, 0, 0, 0, 3, 0x6A, 0x82});
        write("card_answers", std::string(flows[flow]) + "_removed", Bytes{flow, 1, 0, 0, 0, 0, 0, 0, 7});
    }
}

// --- the tile -----------------------------------------------------------------------------------

Bytes type(std::uint8_t field, const std::string& s) {
    // Frame: 00, the field number, a length byte, the text. Longer than 254 characters, it sends
    // 255, the first 255 characters and n = (size - 255) / 4, so 255 + 4n come back: the
    // 608-character user of logon_user_too_long gives n = 88 and 607 characters.
    if (s.size() <= 254) return Bytes{0, field, static_cast<std::uint8_t>(s.size())} + text(s);
    // 255 characters, then the last one repeated 4 x n times.
    return Bytes{0, field, 255} + text(s.substr(0, 255)) + Bytes{static_cast<std::uint8_t>((s.size() - 255) / 4)};
}

// The passwords carry the secret mark (0x7F) that the tile harness looks for in the log; the
// Dorvanix password of the unlock must stay as the driver knows it.
void tile_seeds() {
    // The selector is the first byte; debug_lines is ORed into it for the _debug seeds.
    enum : std::uint8_t { logon, unlock, change, credui, debug_lines = 0x80 };
    const Bytes ok = {0}, expired = {3}, wrong = {1};
    // The literal is split because a hex escape takes every hex digit after it, so 7F followed by
    // 1 would form one escape.
    write("tile", "logon_debug", Bytes{logon | debug_lines, 2} + type(3, "CORP\\bob") + type(4, "Winter\x7F" "1") + ok);
    write("tile", "unlock_debug", Bytes{unlock | debug_lines, 1} + type(4, "Secret12") + ok);
    write("tile", "change_debug", Bytes{change | debug_lines, 4} + type(3, "CORP\\bob") + type(4, "Old\x7Fpass1") +
                                      type(5, "New\x7Fpass1") + type(6, "New\x7Fpass1") + ok);
    write("tile", "logon", Bytes{logon, 2} + type(3, "CORP\\bob") + type(4, "Winter\x7F" "1") + ok);
    write("tile", "logon_local", Bytes{logon, 3} + type(3, "bob") + type(4, "Winter\x7F" "1") + Bytes{2, 0} + ok);
    write("tile", "logon_principal", Bytes{logon, 2} + type(3, "bob@corp.example") + type(4, "Winter\x7F" "1") + wrong);
    write("tile", "logon_user_too_long", Bytes{logon, 2} + type(3, "CORP\\" + std::string(603, 'x')) +
                                             type(4, "Winter\x7F" "1") + ok);
    // 304 characters give n = 12, so 303 come back and the \bob after the 300 D's is not in the
    // seed.
    write("tile", "logon_domain_too_long", Bytes{logon, 2} + type(3, std::string(300, 'D') + "\\bob") +
                                               type(4, "Winter\x7F" "1") + ok);
    write("tile", "logon_stored_account", Bytes{logon, 1, 1, 1} + ok);
    // After the expired outcome come 03 and fields 14 to 16: the old password, then the new one
    // twice.
    write("tile", "logon_expired_then_change",
          Bytes{logon, 2} + type(3, "CORP\\bob") + type(4, "Winter\x7F" "1") + expired + Bytes{3} + type(14, "Winter\x7F" "1") +
              type(15, "Summer\x7F" "22") + type(16, "Summer\x7F" "22") + ok);
    write("tile", "unlock", Bytes{unlock, 1} + type(4, "Secret12") + ok);
    // After the wrong outcome come 02 and fields 6 and 7 with a user and a password.
    write("tile", "unlock_wrong_windows_password",
          Bytes{unlock, 1} + type(4, "Secret12") + wrong + Bytes{2} + type(6, "alice") + type(7, "Win\x7Fpass2") + ok);
    write("tile", "change", Bytes{change, 4} + type(3, "CORP\\bob") + type(4, "Old\x7Fpass1") + type(5, "New\x7Fpass1") +
                                type(6, "New\x7Fpass1") + ok);
    write("tile", "change_mismatch", Bytes{change, 4} + type(3, "bob") + type(4, "Old\x7Fpass1") +
                                         type(5, "New\x7Fpass1") + type(6, "New\x7Fpass2") + ok);
    write("tile", "credui", Bytes{credui, 2} + type(3, "CORP\\bob") + type(4, "Winter\x7F" "1") + ok);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
        return 2;
    }
    g_root = argv[1];
    // The machine and the replayable random source are set up before any generator, so the module
    // code called below runs on them.
    fuzz::install_fuzz_machine();
    fuzz::use_replayable_random();
    sm_read_seeds();
    token_area_seeds();
    blob_seeds();
    registry_seeds();
    reset_seeds();
    selector_seeds();
    tile_seeds();
    return 0;
}
