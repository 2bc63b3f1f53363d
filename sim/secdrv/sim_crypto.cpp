// The driver's ciphers, hashes and random bytes on the simulators' crypto seam.
#include "secdrv/sim_crypto.h"

#include <algorithm>
#include <bit>

#include "crypto/sim_primitives.h"

namespace dvx::sim::secdrv::crypto {

namespace {

namespace seam = ::dvx::sim::crypto;

// cbc selects the seam's CBC mode, otherwise ECB; true only when the seam reports ok.
bool run(seam::Cipher cipher, bool encrypt, bool cbc, bytes_in key, bytes_in iv, bytes_in in, bytes_out out) {
    return seam::block_cipher(cipher, cbc ? seam::Mode::cbc : seam::Mode::ecb, encrypt, key, iv, in, out) ==
           seam::Status::ok;
}

}  // namespace

bool des(bool encrypt, bool cbc, bytes_in key8, bytes_in iv, bytes_in in, bytes_out out) {
    return run(seam::Cipher::des, encrypt, cbc, key8, iv, in, out);
}

bool extended_des(bool encrypt, bool cbc, bytes_in key16, bytes_in iv, bytes_in in, bytes_out out) {
    return run(seam::Cipher::des_ede2, encrypt, cbc, key16, iv, in, out);
}

bool aes(bool encrypt, bool cbc, bytes_in key, bytes_in iv, bytes_in in, bytes_out out) {
    return run(seam::Cipher::aes, encrypt, cbc, key, iv, in, out);
}

bool random_bytes(bytes_out out) { return seam::random_bytes(out) == seam::Status::ok; }

std::array<std::uint8_t, 32> sha256(bytes_in data) {
    seam::Digest32 d{};
    // A failed hash gives back an all-zero digest rather than a partly written one.
    if (seam::sha256(data, &d) != seam::Status::ok) d.fill(0);
    return d;
}

std::array<std::uint8_t, 32> hmac_sha256(bytes_in key, bytes_in data) {
    seam::Digest32 d{};
    if (seam::hmac_sha256(key, data, &d) != seam::Status::ok) d.fill(0);
    return d;
}

Key16 owf128(const std::array<Key16, 4>& keys, const std::array<std::uint8_t, 16>& x) {
    static constexpr std::uint8_t zero_iv[8] = {};
    // Each call encrypts one 8-byte block with extended DES in ECB mode under the given 16-byte
    // key.
    auto enc = [&](const std::uint8_t* in, const Key16& key, std::uint8_t* out) {
        extended_des(true, false, key, bytes_in(zero_iv, 8), bytes_in(in, 8), bytes_out(out, 8));
    };
    std::uint8_t o1[8], o2[8];
    enc(x.data(), keys[0], o1);
    enc(x.data() + 8, keys[1], o2);
    std::uint8_t m[16];
    // m wraps o1 around o2: bytes 4-7 of o1, then all of o2, then bytes 0-3 of o1.
    std::copy(o1 + 4, o1 + 8, m);
    std::copy(o2, o2 + 8, m + 4);
    std::copy(o1, o1 + 4, m + 12);
    std::uint8_t p[16];
    // The two halves of m go under key 3 and then key 2, the reverse of the first round's keys 0
    // then 1.
    enc(m, keys[3], p);
    enc(m + 8, keys[2], p + 8);
    std::uint8_t w[16];
    // XORing each encrypted half with its own input makes the step one-way.
    for (int i = 0; i < 16; ++i) w[i] = static_cast<std::uint8_t>(p[i] ^ m[i]);
    Key16 out{};
    // The result is w rotated right by four bytes: w[12..15] first, then w[0..11].
    std::copy(w + 12, w + 16, out.begin());
    std::copy(w, w + 12, out.begin() + 4);
    // All intermediates are cleansed, since from logon_verifier they are derived from the
    // password.
    cleanse(o1, 8);
    cleanse(o2, 8);
    cleanse(m, 16);
    cleanse(p, 16);
    cleanse(w, 16);
    return out;
}

Key16 logon_verifier(const std::array<Key16, 4>& keys, const std::string& user_id, const std::string& password) {
    Key16 result{};
    // An empty password returns the all-zero verifier without using the keys.
    if (password.empty()) return result;
    std::array<std::uint8_t, 64> padded{};
    // At most the first 63 bytes are taken; each pass appends them again until at least 16 bytes
    // are filled. Example: "abc" is copied at offsets 0, 3, 6, 9, 12, 15, used ends at 18, and x
    // becomes "abcabcabcabcabca".
    const std::size_t n = std::min<std::size_t>(password.size(), 63);
    std::size_t used = 0;
    do {
        const std::size_t take = std::min(n, 63 - used);
        std::copy(password.begin(), password.begin() + static_cast<std::ptrdiff_t>(take), padded.begin() + used);
        used += take;
    } while (used < 16);
    std::array<std::uint8_t, 16> x{};
    std::copy(padded.begin(), padded.begin() + 16, x.begin());
    const Key16 h = owf128(keys, x);
    for (std::size_t i = 0; i < 16; ++i)
        x[i] = static_cast<std::uint8_t>(h[i] ^ (i < user_id.size() ? static_cast<std::uint8_t>(user_id[i]) : 0));
    result = owf128(keys, x);
    cleanse(padded.data(), padded.size());
    cleanse(x.data(), x.size());
    return result;
}

bool des_key_parity_ok(bytes_in key) {
    // Each byte needs odd parity: one with an even count of set bits, such as 0x03, fails the
    // whole key, while an empty key passes.
    for (std::uint8_t b : key)
        if (std::popcount(static_cast<unsigned>(b)) % 2 == 0) return false;
    return true;
}

void cleanse(void* data, std::size_t size) { seam::cleanse(data, size); }

}  // namespace dvx::sim::secdrv::crypto
