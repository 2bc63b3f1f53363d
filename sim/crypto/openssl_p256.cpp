// P-256 on OpenSSL's EC_POINT and BIGNUM functions. ECDSA is written out (r = x(kG) mod n,
// s = k^-1 (e + r d) mod n) so that it signs exactly the hash bytes it is given.
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include <algorithm>
#include <memory>

#include "crypto/sim_primitives.h"

namespace dvx::sim::crypto::p256 {

namespace {

// One deleter for each OpenSSL type used here. BIGNUMs and points are cleared before they are
// freed, since they can hold private scalars, nonces and shared points.
struct Free {
    void operator()(BIGNUM* p) const { BN_clear_free(p); }
    void operator()(BN_CTX* p) const { BN_CTX_free(p); }
    void operator()(EC_POINT* p) const { EC_POINT_clear_free(p); }
    void operator()(EC_GROUP* p) const { EC_GROUP_free(p); }
};
using Bn = std::unique_ptr<BIGNUM, Free>;
using Point = std::unique_ptr<EC_POINT, Free>;

// One curve and scratch context per operation.
struct Curve {
    // Each public function builds its own Curve, so no state is shared between calls; ok() must be
    // checked first, because either allocation can fail.
    std::unique_ptr<EC_GROUP, Free> group{EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1)};
    std::unique_ptr<BN_CTX, Free> ctx{BN_CTX_new()};
    const BIGNUM* order() const { return EC_GROUP_get0_order(group.get()); }
    Point point() const { return Point(EC_POINT_new(group.get())); }
    bool ok() const { return group && ctx; }
};

Bn bn() { return Bn(BN_new()); }
Bn bn(bytes_in b) { return Bn(BN_bin2bn(b.data(), static_cast<int>(b.size()), nullptr)); }

// True only for 0 < v < n.
bool in_range(const Curve& c, const BIGNUM* v) { return !BN_is_zero(v) && !BN_is_negative(v) && BN_cmp(v, c.order()) < 0; }

// The private scalar, or null when it is not one.
Bn scalar(const Curve& c, bytes_in d) {
    // Exactly 32 big-endian bytes, then the range check; null on any failure.
    if (d.size() != private_size) return nullptr;
    Bn v = bn(d);
    return v && in_range(c, v.get()) ? std::move(v) : nullptr;
}

// Only the 65-byte uncompressed form starting with 04 is taken. After parsing, a point off the
// curve or at infinity is refused, so callers never work with either.
Point decode(const Curve& c, bytes_in pub) {
    if (pub.size() != public_size || pub[0] != 0x04) return nullptr;
    Point p = c.point();
    if (!p || EC_POINT_oct2point(c.group.get(), p.get(), pub.data(), pub.size(), c.ctx.get()) != 1 ||
        EC_POINT_is_on_curve(c.group.get(), p.get(), c.ctx.get()) != 1 || EC_POINT_is_at_infinity(c.group.get(), p.get()))
        return nullptr;
    return p;
}

// Succeeds only when exactly 65 bytes (04 X Y) were written.
bool encode(const Curve& c, const EC_POINT* p, Public* out) {
    return EC_POINT_point2oct(c.group.get(), p, POINT_CONVERSION_UNCOMPRESSED, out->data(), out->size(), c.ctx.get()) ==
           public_size;
}

// The affine x coordinate, left-padded with zeros to 32 big-endian bytes.
bool x_coordinate(const Curve& c, const EC_POINT* p, Scalar* x) {
    Bn bx = bn(), by = bn();
    return bx && by && EC_POINT_get_affine_coordinates(c.group.get(), p, bx.get(), by.get(), c.ctx.get()) == 1 &&
           BN_bn2binpad(bx.get(), x->data(), 32) == 32;
}

// BN_priv_rand_range draws 0 <= k < n; the loop draws again on 0, so the result lies in 1..n-1.
Bn random_scalar(const Curve& c) {
    Bn k = bn();
    do {
        if (!k || BN_priv_rand_range(k.get(), c.order()) != 1) return nullptr;
    } while (BN_is_zero(k.get()));
    return k;
}

// The hash as a number: its leftmost 256 bits.
Bn hash_number(bytes_in hash) { return bn(hash.first(std::min<std::size_t>(hash.size(), 32))); }

}  // namespace

// The curve is built only to read its order n.
Status check_private(bytes_in d) {
    Curve c;
    if (!c.ok()) return Status::failed;
    return scalar(c, d) ? Status::ok : Status::invalid;
}

Status check_public(bytes_in q) {
    Curve c;
    if (!c.ok()) return Status::failed;
    return decode(c, q) ? Status::ok : Status::invalid;
}

// q = d·G. The result goes through q_bytes, so q_out is written only on success.
Status public_from_private(bytes_in d_in, Public* q_out) {
    Curve c;
    if (!c.ok()) return Status::failed;
    Bn d = scalar(c, d_in);
    if (!d) return Status::invalid;
    Point q = c.point();
    Public q_bytes{};
    if (!q || EC_POINT_mul(c.group.get(), q.get(), d.get(), nullptr, nullptr, c.ctx.get()) != 1 || !encode(c, q.get(), &q_bytes))
        return Status::failed;
    *q_out = q_bytes;
    return Status::ok;
}

// d is drawn, written out as 32 bytes and its point derived through public_from_private. d_out is
// written only when both succeed, any failure there answers failed, and the local copy of d is
// cleansed either way.
Status generate(Private* d_out, Public* q_out) {
    Curve c;
    if (!c.ok()) return Status::failed;
    Bn d = random_scalar(c);
    Private d_bytes{};
    if (!d || BN_bn2binpad(d.get(), d_bytes.data(), private_size) != private_size) return Status::failed;
    const Status s = public_from_private(d_bytes, q_out);
    if (s == Status::ok) *d_out = d_bytes;
    cleanse(d_bytes.data(), d_bytes.size());
    return s == Status::ok ? Status::ok : Status::failed;
}

// The public point is not read here. The hash is taken as its leftmost 32 bytes, so a 20-byte hash
// is read as a 160-bit number.
Status sign(bytes_in d_in, bytes_in, bytes_in hash, Scalar* r_out, Scalar* s_out) {
    Curve c;
    if (!c.ok()) return Status::failed;
    Bn d = scalar(c, d_in);
    if (hash.empty() || !d) return Status::invalid;
    Bn e = hash_number(hash), r = bn(), s = bn(), t = bn();
    Point rp = c.point();
    if (!e || !r || !s || !t || !rp) return Status::failed;
    // Each attempt takes a fresh nonce k. A draw giving r = 0 or s = 0 is retried; after 16 such
    // draws the call answers failed.
    for (int attempt = 0; attempt < 16; ++attempt) {
        Bn k = random_scalar(c);
        Scalar x{};
        if (!k || EC_POINT_mul(c.group.get(), rp.get(), k.get(), nullptr, nullptr, c.ctx.get()) != 1 ||
            !x_coordinate(c, rp.get(), &x))
            return Status::failed;
        // x is below p, which can exceed n, so r is x reduced mod n.
        Bn xr = bn(x);
        // r = x mod n; s = k^-1 (e + r d) mod n
        if (!xr || BN_nnmod(r.get(), xr.get(), c.order(), c.ctx.get()) != 1 || BN_is_zero(r.get())) continue;
        // t = r·d + e mod n, k is replaced by its inverse, and then s = k^-1 · t mod n.
        if (BN_mod_mul(t.get(), r.get(), d.get(), c.order(), c.ctx.get()) != 1 ||
            BN_mod_add(t.get(), t.get(), e.get(), c.order(), c.ctx.get()) != 1 ||
            !BN_mod_inverse(k.get(), k.get(), c.order(), c.ctx.get()) ||
            BN_mod_mul(s.get(), k.get(), t.get(), c.order(), c.ctx.get()) != 1)
            return Status::failed;
        if (BN_is_zero(s.get())) continue;
        return BN_bn2binpad(r.get(), r_out->data(), 32) == 32 && BN_bn2binpad(s.get(), s_out->data(), 32) == 32
                   ? Status::ok
                   : Status::failed;
    }
    return Status::failed;
}

// Sizes and range are checked before any arithmetic, so r or s outside 1..n-1 answers invalid. It
// computes w = s^-1, u1 = e·w, u2 = r·w and X = u1·G + u2·Q, then accepts only when x(X) mod n
// equals r.
Status verify(bytes_in pub, bytes_in hash, bytes_in r_in, bytes_in s_in) {
    Curve c;
    if (!c.ok()) return Status::failed;
    if (hash.empty() || r_in.size() != scalar_size || s_in.size() != scalar_size) return Status::invalid;
    Point q = decode(c, pub);
    if (!q) return Status::invalid;
    Bn e = hash_number(hash), r = bn(r_in), s = bn(s_in), w = bn(), u1 = bn(), u2 = bn();
    Point x = c.point();
    if (!e || !r || !s || !w || !u1 || !u2 || !x) return Status::failed;
    if (!in_range(c, r.get()) || !in_range(c, s.get())) return Status::invalid;
    if (!BN_mod_inverse(w.get(), s.get(), c.order(), c.ctx.get()) ||
        BN_mod_mul(u1.get(), e.get(), w.get(), c.order(), c.ctx.get()) != 1 ||
        BN_mod_mul(u2.get(), r.get(), w.get(), c.order(), c.ctx.get()) != 1 ||
        EC_POINT_mul(c.group.get(), x.get(), u1.get(), q.get(), u2.get(), c.ctx.get()) != 1)
        return Status::failed;
    // X at infinity has no x coordinate, so the signature is refused.
    if (EC_POINT_is_at_infinity(c.group.get(), x.get())) return Status::invalid;
    Scalar xb{};
    if (!x_coordinate(c, x.get(), &xb)) return Status::failed;
    Bn v = bn(xb);
    if (!v || BN_nnmod(v.get(), v.get(), c.order(), c.ctx.get()) != 1) return Status::failed;
    return BN_cmp(v.get(), r.get()) == 0 ? Status::ok : Status::invalid;
}

// The own public point is not read. The shared point is d·peer: the generator scalar is null, so
// only the peer term is computed.
Status shared_x(bytes_in d_in, bytes_in, bytes_in peer, Scalar* x_out) {
    Curve c;
    if (!c.ok()) return Status::failed;
    Bn d = scalar(c, d_in);
    Point p = decode(c, peer);
    if (!d || !p) return Status::invalid;
    Point sp = c.point();
    Scalar x{};
    if (!sp || EC_POINT_mul(c.group.get(), sp.get(), nullptr, p.get(), d.get(), c.ctx.get()) != 1 ||
        !x_coordinate(c, sp.get(), &x))
        return Status::failed;
    *x_out = x;
    // x_out now holds the secret, and the local copy is cleansed.
    cleanse(x.data(), x.size());
    return Status::ok;
}

}  // namespace dvx::sim::crypto::p256
