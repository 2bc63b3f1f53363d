// The simulators' cryptography on Windows CNG (bcrypt). Every DES form runs on the three-key
// triple-DES provider: single DES as K K K, two-key as K1 K2 K1. ECB runs block by block as CBC
// with a zero IV (the same thing), which every CNG implementation offers. ECDSA signs the hash as
// a 32-byte number (leftmost 32 bytes of a longer hash, a shorter one zero-padded on the left),
// which is how ECDSA reads any hash on P-256 and what every CNG accepts. A public point cannot be
// derived from a private scalar through CNG: that primitive answers not_supported, and so does
// ECDH where the system's bcrypt cannot hand out the agreed secret (Wine's). Points are checked
// to lie on the curve before CNG sees them: not every bcrypt checks them on import (Wine's does
// not), and a point off the curve must be refused as the host's backend refuses it.
#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <vector>

#include "crypto/sim_primitives.h"

namespace dvx::sim::crypto {

namespace {

constexpr NTSTATUS success = 0;
constexpr NTSTATUS invalid_signature = static_cast<NTSTATUS>(0xC000A000L);
constexpr NTSTATUS not_implemented = static_cast<NTSTATUS>(0xC0000002L);
constexpr NTSTATUS not_supported_status = static_cast<NTSTATUS>(0xC00000BBL);
constexpr NTSTATUS not_found = static_cast<NTSTATUS>(0xC0000225L);
constexpr NTSTATUS internal_error = static_cast<NTSTATUS>(0xC00000E5L);

bool unsupported(NTSTATUS s) { return s == not_implemented || s == not_supported_status || s == not_found; }

PUCHAR in_ptr(bytes_in b) { return const_cast<PUCHAR>(b.data()); }
ULONG size_of(bytes_in b) { return static_cast<ULONG>(b.size()); }

struct Alg {
    BCRYPT_ALG_HANDLE h = nullptr;
    NTSTATUS status;
    Alg(LPCWSTR id, ULONG flags = 0) : status(BCryptOpenAlgorithmProvider(&h, id, nullptr, flags)) {}
    ~Alg() {
        if (h) BCryptCloseAlgorithmProvider(h, 0);
    }
    Alg(const Alg&) = delete;
    Alg& operator=(const Alg&) = delete;
};

struct Key {
    BCRYPT_KEY_HANDLE h = nullptr;
    Key() = default;
    ~Key() {
        if (h) BCryptDestroyKey(h);
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
};

// A buffer that held key material: zero-filled when it goes.
struct Secret {
    std::vector<std::uint8_t> bytes;
    explicit Secret(std::size_t n) : bytes(n, 0) {}
    ~Secret() { cleanse(bytes.data(), bytes.size()); }
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
};

Status from(NTSTATUS s) {
    if (s == success) return Status::ok;
    return unsupported(s) ? Status::not_supported : Status::failed;
}

// --- block ciphers -------------------------------------------------------------------------

Status cbc(Cipher cipher, bool encrypt, bytes_in key, bytes_in iv, bytes_in in, bytes_out out) {
    Alg alg(cipher == Cipher::aes ? BCRYPT_AES_ALGORITHM : BCRYPT_3DES_ALGORITHM);
    if (alg.status != success) return from(alg.status);
    static const wchar_t mode[] = BCRYPT_CHAIN_MODE_CBC;
    NTSTATUS s = BCryptSetProperty(alg.h, BCRYPT_CHAINING_MODE, reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(mode)),
                                   sizeof mode, 0);
    if (s != success) return from(s);
    Key k;
    s = BCryptGenerateSymmetricKey(alg.h, &k.h, nullptr, 0, in_ptr(key), size_of(key), 0);
    if (s != success) return from(s);
    std::uint8_t chain[16] = {};  // the call moves the chaining value along in it
    std::copy(iv.begin(), iv.end(), chain);
    ULONG done = 0;
    s = encrypt ? BCryptEncrypt(k.h, in_ptr(in), size_of(in), nullptr, chain, size_of(iv), out.data(), size_of(in), &done, 0)
                : BCryptDecrypt(k.h, in_ptr(in), size_of(in), nullptr, chain, size_of(iv), out.data(), size_of(in), &done, 0);
    if (s != success) return from(s);
    return done == in.size() ? Status::ok : Status::failed;
}

bool key_size_fits(Cipher cipher, std::size_t n) {
    switch (cipher) {
    case Cipher::des: return n == 8;
    case Cipher::des_ede2: return n == 16;
    case Cipher::des_ede3: return n == 24;
    case Cipher::aes: return n == 16 || n == 24 || n == 32;
    }
    return false;
}

}  // namespace

Status block_cipher(Cipher cipher, Mode mode, bool encrypt, bytes_in key, bytes_in iv, bytes_in in, bytes_out out) {
    const std::size_t block = block_size(cipher);
    if (!key_size_fits(cipher, key.size()) || in.empty() || in.size() % block != 0 || out.size() < in.size())
        return Status::invalid;
    if (mode == Mode::cbc && iv.size() != block) return Status::invalid;
    Secret k(cipher == Cipher::aes ? key.size() : 24);
    for (std::size_t i = 0; i < k.bytes.size(); ++i) k.bytes[i] = key[i % key.size()];  // K K K, K1 K2 K1, K1 K2 K3
    const std::uint8_t zero[16] = {};
    if (mode == Mode::cbc) return cbc(cipher, encrypt, k.bytes, iv, in, out);
    for (std::size_t off = 0; off < in.size(); off += block) {
        const Status s = cbc(cipher, encrypt, k.bytes, bytes_in(zero, block), in.subspan(off, block), out.subspan(off, block));
        if (s != Status::ok) return s;
    }
    return Status::ok;
}

// --- hashes and random -------------------------------------------------------------------------

namespace {

Status sha256_with(bytes_in key, bool hmac, bytes_in data, Digest32* digest) {
    Alg alg(BCRYPT_SHA256_ALGORITHM, hmac ? BCRYPT_ALG_HANDLE_HMAC_FLAG : 0);
    if (alg.status != success) return from(alg.status);
    BCRYPT_HASH_HANDLE h = nullptr;
    static std::uint8_t no_key = 0;
    NTSTATUS s = BCryptCreateHash(alg.h, &h, nullptr, 0, hmac ? (key.empty() ? &no_key : in_ptr(key)) : nullptr,
                                  hmac ? size_of(key) : 0, 0);
    if (s != success) return from(s);
    if (!data.empty()) s = BCryptHashData(h, in_ptr(data), size_of(data), 0);
    Digest32 d{};
    if (s == success) s = BCryptFinishHash(h, d.data(), static_cast<ULONG>(d.size()), 0);
    BCryptDestroyHash(h);
    if (s != success) return from(s);
    *digest = d;
    return Status::ok;
}

}  // namespace

Status sha256(bytes_in data, Digest32* digest) { return sha256_with({}, false, data, digest); }

Status hmac_sha256(bytes_in key, bytes_in data, Digest32* mac) { return sha256_with(key, true, data, mac); }

Status random_bytes(bytes_out out) {
    if (out.empty()) return Status::ok;
    return from(BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(out.size()), BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

void cleanse(void* data, std::size_t size) {
    if (data && size) SecureZeroMemory(data, size);
}

// --- P-256 -------------------------------------------------------------------------------------

namespace p256 {

namespace {

// The order n of the curve's base point.
constexpr std::uint8_t order[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF,
                                    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xBC, 0xE6, 0xFA, 0xAD, 0xA7, 0x17,
                                    0x9E, 0x84, 0xF3, 0xB9, 0xCA, 0xC2, 0xFC, 0x63, 0x25, 0x51};

// 0 < v < n for a 32-byte big-endian number.
bool in_range(bytes_in v) {
    if (v.size() != 32 || std::all_of(v.begin(), v.end(), [](std::uint8_t b) { return b == 0; })) return false;
    return std::lexicographical_compare(v.begin(), v.end(), std::begin(order), std::end(order));
}

// Arithmetic modulo the field prime p, enough to check y^2 = x^3 - 3x + b: 256-bit numbers as
// eight 32-bit limbs, least significant first.
using Field = std::array<std::uint32_t, 8>;
constexpr Field prime = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, 0, 1, 0xFFFFFFFF};
constexpr Field curve_b = {0x27D2604B, 0x3BCE3C3E, 0xCC53B0F6, 0x651D06B0,
                           0x769886BC, 0xB3EBBD55, 0xAA3A93E7, 0x5AC635D8};

Field field_of(bytes_in be32) {
    Field f{};
    for (std::size_t i = 0; i < 8; ++i) {
        const std::size_t at = 28 - 4 * i;
        f[i] = static_cast<std::uint32_t>(be32[at]) << 24 | static_cast<std::uint32_t>(be32[at + 1]) << 16 |
               static_cast<std::uint32_t>(be32[at + 2]) << 8 | be32[at + 3];
    }
    return f;
}

bool below_prime(const Field& a) {
    for (std::size_t i = 8; i-- > 0;)
        if (a[i] != prime[i]) return a[i] < prime[i];
    return false;
}

// a - b over 256 bits; true when it borrowed.
bool subtract(Field& a, const Field& b) {
    std::uint64_t borrow = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        const std::uint64_t d = std::uint64_t{a[i]} - b[i] - borrow;
        a[i] = static_cast<std::uint32_t>(d);
        borrow = (d >> 32) & 1;
    }
    return borrow != 0;
}

Field add_mod(const Field& a, const Field& b) {  // a, b < p
    Field r{};
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        const std::uint64_t t = std::uint64_t{a[i]} + b[i] + carry;
        r[i] = static_cast<std::uint32_t>(t);
        carry = t >> 32;
    }
    if (carry || !below_prime(r)) subtract(r, prime);
    return r;
}

Field sub_mod(const Field& a, const Field& b) {
    Field r = a;
    if (subtract(r, b)) {
        Field wrapped = prime;  // r + p, dropping the carry out of bit 256
        std::uint64_t carry = 0;
        for (std::size_t i = 0; i < 8; ++i) {
            const std::uint64_t t = std::uint64_t{r[i]} + wrapped[i] + carry;
            wrapped[i] = static_cast<std::uint32_t>(t);
            carry = t >> 32;
        }
        r = wrapped;
    }
    return r;
}

Field mul_mod(const Field& a, const Field& b) {  // double and add, most significant bit first
    Field r{};
    for (std::size_t bit = 256; bit-- > 0;) {
        r = add_mod(r, r);
        if ((a[bit / 32] >> (bit % 32)) & 1) r = add_mod(r, b);
    }
    return r;
}

bool on_curve(bytes_in q) {
    const Field x = field_of(q.subspan(1, 32)), y = field_of(q.subspan(33, 32));
    if (!below_prime(x) || !below_prime(y)) return false;
    const Field three_x = add_mod(add_mod(x, x), x);
    const Field rhs = add_mod(sub_mod(mul_mod(mul_mod(x, x), x), three_x), curve_b);
    return mul_mod(y, y) == rhs;
}

bool point_shape(bytes_in q) { return q.size() == public_size && q[0] == 0x04 && on_curve(q); }

// BCRYPT_ECCKEY_BLOB, then X, Y (and d for a private key).
Status import(BCRYPT_ALG_HANDLE alg, ULONG magic, bytes_in q, bytes_in d, Key* key) {
    Secret blob(sizeof(BCRYPT_ECCKEY_BLOB) + 64 + d.size());
    BCRYPT_ECCKEY_BLOB head{magic, 32};
    std::copy_n(reinterpret_cast<const std::uint8_t*>(&head), sizeof head, blob.bytes.begin());
    std::copy(q.begin() + 1, q.end(), blob.bytes.begin() + sizeof head);
    std::copy(d.begin(), d.end(), blob.bytes.begin() + sizeof head + 64);
    const NTSTATUS s = BCryptImportKeyPair(alg, nullptr, d.empty() ? BCRYPT_ECCPUBLIC_BLOB : BCRYPT_ECCPRIVATE_BLOB, &key->h,
                                           blob.bytes.data(), static_cast<ULONG>(blob.bytes.size()), 0);
    if (s == success) return Status::ok;
    return unsupported(s) ? Status::not_supported : Status::invalid;
}

// The hash as ECDSA reads it on a 256-bit curve.
std::array<std::uint8_t, 32> hash_number(bytes_in hash) {
    std::array<std::uint8_t, 32> e{};
    if (hash.size() >= 32)
        std::copy_n(hash.begin(), 32, e.begin());
    else
        std::copy(hash.begin(), hash.end(), e.end() - static_cast<std::ptrdiff_t>(hash.size()));
    return e;
}

}  // namespace

Status check_private(bytes_in d) { return in_range(d) ? Status::ok : Status::invalid; }

Status check_public(bytes_in q) {
    if (!point_shape(q)) return Status::invalid;
    Alg alg(BCRYPT_ECDSA_P256_ALGORITHM);
    if (alg.status != success) return from(alg.status);
    Key key;
    return import(alg.h, BCRYPT_ECDSA_PUBLIC_P256_MAGIC, q, {}, &key);
}

Status public_from_private(bytes_in, Public*) { return Status::not_supported; }

Status generate(Private* d_out, Public* q_out) {
    Alg alg(BCRYPT_ECDSA_P256_ALGORITHM);
    if (alg.status != success) return from(alg.status);
    Key key;
    NTSTATUS s = BCryptGenerateKeyPair(alg.h, &key.h, 256, 0);
    if (s == success) s = BCryptFinalizeKeyPair(key.h, 0);
    if (s != success) return from(s);
    Secret blob(sizeof(BCRYPT_ECCKEY_BLOB) + 96);
    ULONG got = 0;
    s = BCryptExportKey(key.h, nullptr, BCRYPT_ECCPRIVATE_BLOB, blob.bytes.data(), static_cast<ULONG>(blob.bytes.size()),
                        &got, 0);
    if (s != success) return from(s);
    if (got != blob.bytes.size()) return Status::failed;
    const auto xyd = blob.bytes.begin() + sizeof(BCRYPT_ECCKEY_BLOB);
    (*q_out)[0] = 0x04;
    std::copy(xyd, xyd + 64, q_out->begin() + 1);
    std::copy(xyd + 64, xyd + 96, d_out->begin());
    return Status::ok;
}

Status sign(bytes_in d, bytes_in q, bytes_in hash, Scalar* r, Scalar* s) {
    if (hash.empty() || !in_range(d) || !point_shape(q)) return Status::invalid;
    Alg alg(BCRYPT_ECDSA_P256_ALGORITHM);
    if (alg.status != success) return from(alg.status);
    Key key;
    if (const Status st = import(alg.h, BCRYPT_ECDSA_PRIVATE_P256_MAGIC, q, d, &key); st != Status::ok) return st;
    auto e = hash_number(hash);
    std::uint8_t sig[64] = {};
    ULONG got = 0;
    const NTSTATUS st = BCryptSignHash(key.h, nullptr, e.data(), static_cast<ULONG>(e.size()), sig, sizeof sig, &got, 0);
    if (st != success) return from(st);
    if (got != sizeof sig) return Status::failed;
    std::copy(sig, sig + 32, r->begin());
    std::copy(sig + 32, sig + 64, s->begin());
    return Status::ok;
}

Status verify(bytes_in q, bytes_in hash, bytes_in r, bytes_in s) {
    if (hash.empty() || !point_shape(q) || !in_range(r) || !in_range(s)) return Status::invalid;
    Alg alg(BCRYPT_ECDSA_P256_ALGORITHM);
    if (alg.status != success) return from(alg.status);
    Key key;
    if (const Status st = import(alg.h, BCRYPT_ECDSA_PUBLIC_P256_MAGIC, q, {}, &key); st != Status::ok) return st;
    auto e = hash_number(hash);
    std::uint8_t sig[64];
    std::copy(r.begin(), r.end(), sig);
    std::copy(s.begin(), s.end(), sig + 32);
    const NTSTATUS st = BCryptVerifySignature(key.h, nullptr, e.data(), static_cast<ULONG>(e.size()), sig, sizeof sig, 0);
    if (st == success) return Status::ok;
    return st == invalid_signature ? Status::invalid : from(st);
}

Status shared_x(bytes_in d, bytes_in q, bytes_in peer, Scalar* x) {
    if (!in_range(d) || !point_shape(q) || !point_shape(peer)) return Status::invalid;
    Alg alg(BCRYPT_ECDH_P256_ALGORITHM);
    if (alg.status != success) return from(alg.status);
    Key own, other;
    if (const Status st = import(alg.h, BCRYPT_ECDH_PRIVATE_P256_MAGIC, q, d, &own); st != Status::ok) return st;
    if (const Status st = import(alg.h, BCRYPT_ECDH_PUBLIC_P256_MAGIC, peer, {}, &other); st != Status::ok) return st;
    BCRYPT_SECRET_HANDLE agreed = nullptr;
    NTSTATUS st = BCryptSecretAgreement(own.h, other.h, &agreed, 0);
    if (st != success) return from(st);
    Secret raw(32);
    ULONG got = 0;
    // The raw secret comes little-endian.
    st = BCryptDeriveKey(agreed, BCRYPT_KDF_RAW_SECRET, nullptr, raw.bytes.data(), 32, &got, 0);
    BCryptDestroySecret(agreed);
    // The keys were accepted and agreed on: a bcrypt that fails here cannot derive at all (Wine
    // answers STATUS_INTERNAL_ERROR to every derivation).
    if (st == internal_error) return Status::not_supported;
    if (st != success) return from(st);
    if (got != 32) return Status::failed;
    std::reverse_copy(raw.bytes.begin(), raw.bytes.end(), x->begin());
    return Status::ok;
}

}  // namespace p256

}  // namespace dvx::sim::crypto
