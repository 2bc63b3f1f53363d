#include "secdrv/ec_p256.h"

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include <algorithm>
#include <memory>

#include "secdrv/sim_crypto.h"

namespace dvx::sim::secdrv::ec {

namespace {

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
    std::unique_ptr<EC_GROUP, Free> group{EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1)};
    std::unique_ptr<BN_CTX, Free> ctx{BN_CTX_new()};
    const BIGNUM* order() const { return EC_GROUP_get0_order(group.get()); }
    Point point() const { return Point(EC_POINT_new(group.get())); }
    bool ok() const { return group && ctx; }
};

Bn bn() { return Bn(BN_new()); }
Bn bn(bytes_in b) { return Bn(BN_bin2bn(b.data(), static_cast<int>(b.size()), nullptr)); }

bool in_range(const Curve& c, const BIGNUM* v) { return !BN_is_zero(v) && !BN_is_negative(v) && BN_cmp(v, c.order()) < 0; }

Point decode(const Curve& c, bytes_in pub) {
    if (pub.size() != public_size || pub[0] != 0x04) return nullptr;
    Point p = c.point();
    if (!p || EC_POINT_oct2point(c.group.get(), p.get(), pub.data(), pub.size(), c.ctx.get()) != 1 ||
        EC_POINT_is_on_curve(c.group.get(), p.get(), c.ctx.get()) != 1 || EC_POINT_is_at_infinity(c.group.get(), p.get()))
        return nullptr;
    return p;
}

bool encode(const Curve& c, const EC_POINT* p, std::vector<std::uint8_t>* out) {
    out->assign(public_size, 0);
    return EC_POINT_point2oct(c.group.get(), p, POINT_CONVERSION_UNCOMPRESSED, out->data(), out->size(), c.ctx.get()) ==
           public_size;
}

bool x_coordinate(const Curve& c, const EC_POINT* p, std::array<std::uint8_t, 32>* x) {
    Bn bx = bn(), by = bn();
    return bx && by && EC_POINT_get_affine_coordinates(c.group.get(), p, bx.get(), by.get(), c.ctx.get()) == 1 &&
           BN_bn2binpad(bx.get(), x->data(), 32) == 32;
}

Bn random_scalar(const Curve& c) {
    Bn k = bn();
    do {
        if (!k || BN_priv_rand_range(k.get(), c.order()) != 1) return nullptr;
    } while (BN_is_zero(k.get()));
    return k;
}

// The hash as a number: its leftmost 256 bits.
Bn hash_number(bytes_in hash) { return bn(hash.first(std::min<std::size_t>(hash.size(), 32))); }

// Keystream and tag key of El Gamal from the shared x coordinate.
void xor_stream(const std::array<std::uint8_t, 32>& x, bytes_in in, std::uint8_t* out) {
    std::array<std::uint8_t, 36> seed{};
    std::copy(x.begin(), x.end(), seed.begin());
    for (std::size_t off = 0, counter = 0; off < in.size(); off += 32, ++counter) {
        seed[32] = static_cast<std::uint8_t>(counter >> 24);
        seed[33] = static_cast<std::uint8_t>(counter >> 16);
        seed[34] = static_cast<std::uint8_t>(counter >> 8);
        seed[35] = static_cast<std::uint8_t>(counter);
        auto block = crypto::sha256(seed);
        for (std::size_t i = 0; i < 32 && off + i < in.size(); ++i) out[off + i] = in[off + i] ^ block[i];
        crypto::cleanse(block.data(), block.size());
    }
    crypto::cleanse(seed.data(), seed.size());
}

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

bool valid_private(bytes_in priv) {
    Curve c;
    if (!c.ok() || priv.size() != private_size) return false;
    Bn d = bn(priv);
    return d && in_range(c, d.get());
}

bool valid_public(bytes_in pub) {
    Curve c;
    return c.ok() && decode(c, pub) != nullptr;
}

bool public_from_private(bytes_in priv, std::vector<std::uint8_t>* pub) {
    Curve c;
    if (!c.ok() || !valid_private(priv)) return false;
    Bn d = bn(priv);
    Point q = c.point();
    return q && EC_POINT_mul(c.group.get(), q.get(), d.get(), nullptr, nullptr, c.ctx.get()) == 1 && encode(c, q.get(), pub);
}

bool generate(std::vector<std::uint8_t>* priv, std::vector<std::uint8_t>* pub) {
    Curve c;
    if (!c.ok()) return false;
    Bn d = random_scalar(c);
    if (!d) return false;
    priv->assign(private_size, 0);
    return BN_bn2binpad(d.get(), priv->data(), private_size) == private_size && public_from_private(*priv, pub);
}

bool sign(bytes_in priv, bytes_in hash, std::array<std::uint8_t, 32>* r_out, std::array<std::uint8_t, 32>* s_out) {
    Curve c;
    if (!c.ok() || hash.empty() || !valid_private(priv)) return false;
    Bn d = bn(priv), e = hash_number(hash), r = bn(), s = bn(), t = bn();
    Point rp = c.point();
    if (!d || !e || !r || !s || !t || !rp) return false;
    for (int attempt = 0; attempt < 16; ++attempt) {
        Bn k = random_scalar(c);
        std::array<std::uint8_t, 32> x{};
        if (!k || EC_POINT_mul(c.group.get(), rp.get(), k.get(), nullptr, nullptr, c.ctx.get()) != 1 ||
            !x_coordinate(c, rp.get(), &x))
            return false;
        Bn xr = bn(x);
        // r = x mod n; s = k^-1 (e + r d) mod n
        if (!xr || BN_nnmod(r.get(), xr.get(), c.order(), c.ctx.get()) != 1 || BN_is_zero(r.get())) continue;
        if (BN_mod_mul(t.get(), r.get(), d.get(), c.order(), c.ctx.get()) != 1 ||
            BN_mod_add(t.get(), t.get(), e.get(), c.order(), c.ctx.get()) != 1 ||
            !BN_mod_inverse(k.get(), k.get(), c.order(), c.ctx.get()) ||
            BN_mod_mul(s.get(), k.get(), t.get(), c.order(), c.ctx.get()) != 1)
            return false;
        if (BN_is_zero(s.get())) continue;
        return BN_bn2binpad(r.get(), r_out->data(), 32) == 32 && BN_bn2binpad(s.get(), s_out->data(), 32) == 32;
    }
    return false;
}

bool verify(bytes_in pub, bytes_in hash, bytes_in r_in, bytes_in s_in) {
    Curve c;
    if (!c.ok() || hash.empty() || r_in.size() != scalar_size || s_in.size() != scalar_size) return false;
    Point q = decode(c, pub);
    Bn e = hash_number(hash), r = bn(r_in), s = bn(s_in), w = bn(), u1 = bn(), u2 = bn();
    Point x = c.point();
    if (!q || !e || !r || !s || !w || !u1 || !u2 || !x) return false;
    if (!in_range(c, r.get()) || !in_range(c, s.get())) return false;
    if (!BN_mod_inverse(w.get(), s.get(), c.order(), c.ctx.get()) ||
        BN_mod_mul(u1.get(), e.get(), w.get(), c.order(), c.ctx.get()) != 1 ||
        BN_mod_mul(u2.get(), r.get(), w.get(), c.order(), c.ctx.get()) != 1 ||
        EC_POINT_mul(c.group.get(), x.get(), u1.get(), q.get(), u2.get(), c.ctx.get()) != 1 ||
        EC_POINT_is_at_infinity(c.group.get(), x.get()))
        return false;
    std::array<std::uint8_t, 32> xb{};
    if (!x_coordinate(c, x.get(), &xb)) return false;
    Bn v = bn(xb);
    return v && BN_nnmod(v.get(), v.get(), c.order(), c.ctx.get()) == 1 && BN_cmp(v.get(), r.get()) == 0;
}

bool el_gamal_encrypt(bytes_in pub, bytes_in in, std::vector<std::uint8_t>* out) {
    Curve c;
    if (!c.ok()) return false;
    Point q = decode(c, pub);
    Bn k = random_scalar(c);
    Point rp = c.point(), sp = c.point();
    std::vector<std::uint8_t> r_bytes;
    std::array<std::uint8_t, 32> x{};
    if (!q || !k || !rp || !sp || EC_POINT_mul(c.group.get(), rp.get(), k.get(), nullptr, nullptr, c.ctx.get()) != 1 ||
        EC_POINT_mul(c.group.get(), sp.get(), nullptr, q.get(), k.get(), c.ctx.get()) != 1 ||
        !encode(c, rp.get(), &r_bytes) || !x_coordinate(c, sp.get(), &x))
        return false;
    out->assign(in.size() + el_gamal_overhead, 0);
    std::copy(r_bytes.begin(), r_bytes.end(), out->begin());
    xor_stream(x, in, out->data() + public_size);
    const auto tag = tag_of(x, bytes_in(out->data() + public_size, in.size()));
    std::copy(tag.begin(), tag.end(), out->begin() + static_cast<std::ptrdiff_t>(public_size + in.size()));
    crypto::cleanse(x.data(), x.size());
    return true;
}

bool el_gamal_decrypt(bytes_in priv, bytes_in in, std::vector<std::uint8_t>* out) {
    Curve c;
    if (!c.ok() || in.size() < el_gamal_overhead || !valid_private(priv)) return false;
    Point rp = decode(c, in.first(public_size));
    Bn d = bn(priv);
    Point sp = c.point();
    std::array<std::uint8_t, 32> x{};
    if (!rp || !d || !sp || EC_POINT_mul(c.group.get(), sp.get(), nullptr, rp.get(), d.get(), c.ctx.get()) != 1 ||
        !x_coordinate(c, sp.get(), &x))
        return false;
    const std::size_t n = in.size() - el_gamal_overhead;
    const auto cipher = in.subspan(public_size, n);
    const auto tag = tag_of(x, cipher);
    bool ok = CRYPTO_memcmp(tag.data(), in.data() + public_size + n, 32) == 0;
    if (ok) {
        out->assign(n, 0);
        xor_stream(x, cipher, out->data());
    }
    crypto::cleanse(x.data(), x.size());
    return ok;
}

}  // namespace dvx::sim::secdrv::ec
