/*
 * Wraps the simulators' P-256 primitives in the driver's byte-vector interface and builds hybrid
 * El Gamal on top of them. Key, sign and verify calls pass straight through, copying fixed arrays
 * into the caller's vectors only on success. Encryption draws an ephemeral key pair, derives the
 * shared x coordinate with the recipient's point, and writes R, the input XORed with a SHA-256
 * counter keystream, and an HMAC tag. Decryption recomputes x from R and checks the tag before it
 * writes any plaintext.
 */
#include "secdrv/ec_p256.h"

#include <algorithm>

#include "secdrv/sim_crypto.h"

namespace dvx::sim::secdrv::ec {

namespace {

namespace p256 = ::dvx::sim::crypto::p256;

// Keystream and tag key of El Gamal from the shared x coordinate.
void xor_stream(const std::array<std::uint8_t, 32>& x, bytes_in in, std::uint8_t* out) {
    // The seed is x followed by a 4-byte big-endian block counter, and each SHA-256 block covers
    // the next 32 bytes. For example, 40 input bytes use counter 0 for bytes 0..31 and counter 1
    // for bytes 32..39. Empty input runs no block at all.
    std::array<std::uint8_t, 36> seed{};
    std::copy(x.begin(), x.end(), seed.begin());
    for (std::size_t off = 0, counter = 0; off < in.size(); off += 32, ++counter) {
        seed[32] = static_cast<std::uint8_t>(counter >> 24);
        seed[33] = static_cast<std::uint8_t>(counter >> 16);
        seed[34] = static_cast<std::uint8_t>(counter >> 8);
        seed[35] = static_cast<std::uint8_t>(counter);
        auto block = crypto::sha256(seed);
        // The second bound stops at the end of the input, so the last, partial block writes no
        // more than in.size() bytes to out.
        for (std::size_t i = 0; i < 32 && off + i < in.size(); ++i) out[off + i] = in[off + i] ^ block[i];
        crypto::cleanse(block.data(), block.size());
    }
    crypto::cleanse(seed.data(), seed.size());
}

// The tag key is SHA-256 of x followed by "mac", a 35-byte input, so it never equals a 36-byte
// keystream seed. The HMAC covers the ciphertext only, not R.
std::array<std::uint8_t, 32> tag_of(const std::array<std::uint8_t, 32>& x, bytes_in cipher) {
    std::array<std::uint8_t, 35> seed{};
    std::copy(x.begin(), x.end(), seed.begin());
    seed[32] = 'm';
    seed[33] = 'a';
    seed[34] = 'c';
    auto key = crypto::sha256(seed);
    auto tag = crypto::hmac_sha256(key, cipher);
    crypto::cleanse(key.data(), key.size());
    crypto::cleanse(seed.data(), seed.size());
    return tag;
}

}  // namespace

Status check_public(bytes_in pub) { return p256::check_public(pub); }

Status public_from_private(bytes_in priv, std::vector<std::uint8_t>* pub) {
    p256::Public q{};
    const Status s = p256::public_from_private(priv, &q);
    // On failure pub keeps whatever it held before.
    if (s == Status::ok) pub->assign(q.begin(), q.end());
    return s;
}

Status generate(std::vector<std::uint8_t>* priv, std::vector<std::uint8_t>* pub) {
    p256::Private d{};
    p256::Public q{};
    const Status s = p256::generate(&d, &q);
    if (s == Status::ok) {
        priv->assign(d.begin(), d.end());
        pub->assign(q.begin(), q.end());
    }
    // The local scalar is wiped on both paths; the caller's vector holds its own copy.
    crypto::cleanse(d.data(), d.size());
    return s;
}

Status sign(bytes_in priv, bytes_in pub, bytes_in hash, std::array<std::uint8_t, 32>* r, std::array<std::uint8_t, 32>* s) {
    return p256::sign(priv, pub, hash, r, s);
}

Status verify(bytes_in pub, bytes_in hash, bytes_in r, bytes_in s) { return p256::verify(pub, hash, r, s); }

Status el_gamal_encrypt(bytes_in pub, bytes_in in, std::vector<std::uint8_t>* out) {
    // A bad recipient point answers invalid before any ephemeral key is drawn.
    if (p256::check_public(pub) != Status::ok) return Status::invalid;
    p256::Private k{};
    p256::Public r{};
    p256::Scalar x{};
    Status s = p256::generate(&k, &r);
    if (s == Status::ok) s = p256::shared_x(k, r, pub, &x);
    // The ephemeral scalar is wiped before the status is checked, so no return path leaves it in
    // this frame.
    crypto::cleanse(k.data(), k.size());
    if (s != Status::ok) return s;
    // The layout is R (65 bytes), then the ciphertext (n bytes), then the tag (32 bytes). A
    // 10-byte input gives 107 bytes: R at 0..64, ciphertext at 65..74, tag at 75..106.
    out->assign(in.size() + el_gamal_overhead, 0);
    std::copy(r.begin(), r.end(), out->begin());
    xor_stream(x, in, out->data() + public_size);
    const auto tag = tag_of(x, bytes_in(out->data() + public_size, in.size()));
    std::copy(tag.begin(), tag.end(), out->begin() + static_cast<std::ptrdiff_t>(public_size + in.size()));
    crypto::cleanse(x.data(), x.size());
    return Status::ok;
}

Status el_gamal_decrypt(bytes_in priv, bytes_in pub, bytes_in in, std::vector<std::uint8_t>* out) {
    // The shortest accepted input is 97 bytes, which carries an empty message.
    if (in.size() < el_gamal_overhead) return Status::invalid;
    p256::Scalar x{};
    // R is the first 65 bytes; if shared_x rejects that point, its status is returned as it is.
    const Status s = p256::shared_x(priv, pub, in.first(public_size), &x);
    if (s != Status::ok) return s;
    const std::size_t n = in.size() - el_gamal_overhead;
    const auto cipher = in.subspan(public_size, n);
    const auto tag = tag_of(x, cipher);
    // Plaintext is written only after the tag matches; on a mismatch out is left untouched and
    // invalid is returned.
    const bool ok = ::dvx::sim::crypto::equal_in_constant_time(tag, in.subspan(public_size + n, 32));
    if (ok) {
        out->assign(n, 0);
        xor_stream(x, cipher, out->data());
    }
    crypto::cleanse(x.data(), x.size());
    return ok ? Status::ok : Status::invalid;
}

}  // namespace dvx::sim::secdrv::ec
