/*
 * Runs every recorded vector group in a fixed order and turns each check into an Outcome holding
 * the expected status, the returned status and an output-match flag. Hex strings from the vector
 * tables are decoded by hex(), and cipher, digest, point, signature and shared-secret results are
 * compared with them. Random draws, key generation and sign-then-verify have no recorded output,
 * so their match flag comes from a property or is left true. When a primitive returns a non-ok
 * status the match flag stays true, so passed() fails on the status alone. Private keys generated
 * by points and signatures_of are wiped with cleanse before those groups return.
 */
#include "crypto_vectors_check.h"

#include <algorithm>
#include <cstdint>

#include "crypto_vectors.h"

namespace dvx::sim::crypto::vectors {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Maps one hex digit to its value; any character outside 0-9 and a-f is treated as an upper-case
// letter.
int nibble(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

// Decodes two characters per byte, high nibble first, until the terminator. For example, "0aF1"
// gives {0x0a, 0xf1}, and an odd trailing character is dropped.
Bytes hex(const char* text) {
    Bytes out;
    for (const char* p = text; p[0] && p[1]; p += 2) out.push_back(static_cast<std::uint8_t>(nibble(p[0]) << 4 | nibble(p[1])));
    return out;
}

// The four-iterator std::equal makes a length mismatch compare unequal instead of reading past
// either range, so fixed-size arrays can be checked against decoded vectors.
template <class A>
bool same(const A& got, const Bytes& want) {
    return std::equal(got.begin(), got.end(), want.begin(), want.end());
}

void ciphers_both_ways(std::vector<Outcome>& out) {
    for (const auto& c : vectors::ciphers) {
        const Bytes key = hex(c.key), iv = hex(c.iv), plain = hex(c.plain), encrypted = hex(c.encrypted);
        Bytes got(plain.size());
        Status s = block_cipher(c.cipher, c.mode, true, key, iv, plain, got);
        // Matches is forced true when the call fails, so a failed call is reported by its status
        // only, not also as differing output.
        out.push_back({std::string(c.name) + " encrypt", Kind::cipher, Status::ok, s, s != Status::ok || got == encrypted});
        // Decryption reuses got, which still holds plain.size() bytes. It starts from the recorded
        // ciphertext, not from the fresh encryption, so each direction is judged on its own.
        s = block_cipher(c.cipher, c.mode, false, key, iv, encrypted, got);
        out.push_back({std::string(c.name) + " decrypt", Kind::cipher, Status::ok, s, s != Status::ok || got == plain});
    }
    // Sizes a cipher cannot take are refused, whatever the backend.
    const Bytes key8(8, 1), iv8(8, 0), seven(7, 0), key15(15, 1), block16(16, 0);
    Bytes sink(16);
    // Seven bytes is not a whole 8-byte DES block. Both refusals expect Status::invalid and
    // produce no output, so matches is true.
    out.push_back({"DES partial block refused", Kind::cipher, Status::invalid,
                   block_cipher(Cipher::des, Mode::cbc, true, key8, iv8, seven, sink), true});
    out.push_back({"AES 15-byte key refused", Kind::cipher, Status::invalid,
                   block_cipher(Cipher::aes, Mode::ecb, true, key15, {}, block16, sink), true});
}

void digests_of(std::vector<Outcome>& out) {
    for (const auto& d : vectors::digests) {
        Digest32 got{};
        // A vector with an HMAC key is checked as HMAC-SHA-256; one without is checked as plain
        // SHA-256.
        const Status s = d.hmac_key ? hmac_sha256(hex(d.hmac_key), hex(d.data), &got) : sha256(hex(d.data), &got);
        out.push_back({d.name, Kind::digest, Status::ok, s, s != Status::ok || same(got, hex(d.digest))});
    }
}

void random_draws(std::vector<Outcome>& out) {
    std::array<std::uint8_t, 32> a{}, b{};
    // The second draw is made only if the first succeeds; otherwise the status becomes failed. The
    // only output check is that the two 32-byte draws differ, since random output has no fixed
    // answer.
    const Status s = random_bytes(a) == Status::ok ? random_bytes(b) : Status::failed;
    out.push_back({"random: two draws differ", Kind::random, Status::ok, s, a != b});
}

void points(std::vector<Outcome>& out) {
    // Each public point carries its own expected status, valid or not. Nothing is compared, so
    // matches is true.
    for (const auto& p : vectors::publics)
        out.push_back({p.name, Kind::public_check, p.expected, p256::check_public(hex(p.q)), true});
    for (const auto& p : vectors::derivations) {
        p256::Public q{};
        const Status s = p256::public_from_private(hex(p.d), &q);
        out.push_back({p.name, Kind::derivation, Status::ok, s, s != Status::ok || same(q, hex(p.q))});
    }
    p256::Private d{};
    p256::Public q{};
    Status s = p256::generate(&d, &q);
    // A generated pair counts only if both halves pass their checks. If the private key is
    // refused, the result is invalid and the public point is not checked.
    if (s == Status::ok) s = p256::check_private(d) == Status::ok ? p256::check_public(q) : Status::invalid;
    out.push_back({"P-256 generated pair is a key", Kind::generation, Status::ok, s, true});
    // Wipes the generated private key before it goes out of scope.
    cleanse(d.data(), d.size());
}

void signatures_of(std::vector<Outcome>& out) {
    for (const auto& v : vectors::signatures)
        out.push_back({v.name, Kind::signature, v.expected, p256::verify(hex(v.q), hex(v.hash), hex(v.r), hex(v.s)), true});
    // Signatures are random: sign, then verify, with the recorded key over each hash length the
    // driver takes, and with a fresh pair.
    for (const char* hash : {sample_sha256, vectors::signatures[1].hash, vectors::signatures[2].hash}) {
        const Bytes h = hex(hash);
        p256::Scalar r{}, s{};
        // Only the status of the sign-then-verify chain is judged; r and s are never compared with
        // recorded values.
        Status st = p256::sign(hex(rfc_d), hex(rfc_q), h, &r, &s);
        if (st == Status::ok) st = p256::verify(hex(rfc_q), h, r, s);
        out.push_back({"ECDSA sign then verify, " + std::to_string(h.size()) + "-byte hash", Kind::signature, Status::ok, st, true});
    }
    p256::Private d{};
    p256::Public q{};
    p256::Scalar r{}, s{};
    const Bytes h = hex(sample_sha256);
    Status st = p256::generate(&d, &q);
    if (st == Status::ok) st = p256::sign(d, q, h, &r, &s);
    if (st == Status::ok) st = p256::verify(q, h, r, s);
    out.push_back({"ECDSA sign then verify, generated key", Kind::signature, Status::ok, st, true});
    Bytes other = h;
    // Flipping the lowest bit of byte 31 gives a hash the signature must not verify. If an earlier
    // step failed, its status is passed through instead, so the outcome shows where the chain
    // broke.
    other[31] ^= 1;
    out.push_back({"ECDSA signature of a generated key refused for another hash", Kind::signature, Status::invalid,
                   st == Status::ok ? p256::verify(q, other, r, s) : st, true});
    cleanse(d.data(), d.size());
}

void shared_secrets(std::vector<Outcome>& out) {
    for (const auto& v : vectors::shared) {
        p256::Scalar x{};
        const Status s = p256::shared_x(hex(v.d), hex(v.q), hex(v.peer), &x);
        out.push_back({v.name, Kind::shared, Status::ok, s, s != Status::ok || same(x, hex(v.x))});
    }
    p256::Scalar x{};
    out.push_back({"ECDH with a point off the curve refused", Kind::shared, Status::invalid,
                   p256::shared_x(hex(rfc_d), hex(rfc_q), hex(off_curve_q), &x), true});
}

}  // namespace

// Produces, for example, "X: expected ok, got invalid", with ", output differs" appended only when
// matches is false.
std::string Outcome::line() const {
    std::string l = name + ": expected " + status_name(expected) + ", got " + status_name(status);
    if (!matches) l += ", output differs";
    return l;
}

// The groups run in this fixed order and append into one vector, so outcome positions stay the
// same between runs over the same tables.
std::vector<Outcome> run_all() {
    std::vector<Outcome> out;
    ciphers_both_ways(out);
    digests_of(out);
    random_draws(out);
    points(out);
    signatures_of(out);
    shared_secrets(out);
    return out;
}

}  // namespace dvx::sim::crypto::vectors
