// Cipher calls through OpenSSL's EVP interface. Single DES runs as three-key EDE with the same key
// three times (E K, D K, E K = E K), which the default provider offers without the legacy one.
#include "secdrv/sim_crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <bit>
#include <memory>

namespace dvx::sim::secdrv::crypto {

namespace {

struct CtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

bool run(const EVP_CIPHER* cipher, bool encrypt, bytes_in key, bytes_in iv, bytes_in in, bytes_out out) {
    const std::size_t block = static_cast<std::size_t>(EVP_CIPHER_get_block_size(cipher));
    const std::size_t iv_len = static_cast<std::size_t>(EVP_CIPHER_get_iv_length(cipher));
    if (in.empty() || in.size() % block != 0 || out.size() < in.size()) return false;
    if (iv_len != 0 && iv.size() != iv_len) return false;
    std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return false;
    if (EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key.data(), iv_len ? iv.data() : nullptr, encrypt ? 1 : 0) != 1)
        return false;
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    int produced = 0;
    if (EVP_CipherUpdate(ctx.get(), out.data(), &produced, in.data(), static_cast<int>(in.size())) != 1) return false;
    int tail = 0;
    if (EVP_CipherFinal_ex(ctx.get(), out.data() + produced, &tail) != 1) return false;
    return static_cast<std::size_t>(produced + tail) == in.size();
}

}  // namespace

bool des(bool encrypt, bool cbc, bytes_in key8, bytes_in iv, bytes_in in, bytes_out out) {
    if (key8.size() != 8) return false;
    std::array<std::uint8_t, 24> k{};
    for (int i = 0; i < 3; ++i) std::copy(key8.begin(), key8.end(), k.begin() + 8 * i);
    const bool ok = run(cbc ? EVP_des_ede3_cbc() : EVP_des_ede3_ecb(), encrypt, k, iv, in, out);
    cleanse(k.data(), k.size());
    return ok;
}

bool extended_des(bool encrypt, bool cbc, bytes_in key16, bytes_in iv, bytes_in in, bytes_out out) {
    if (key16.size() != 16) return false;
    return run(cbc ? EVP_des_ede_cbc() : EVP_des_ede_ecb(), encrypt, key16, iv, in, out);
}

bool aes(bool encrypt, bool cbc, bytes_in key, bytes_in iv, bytes_in in, bytes_out out) {
    const EVP_CIPHER* c = nullptr;
    switch (key.size()) {
    case 16: c = cbc ? EVP_aes_128_cbc() : EVP_aes_128_ecb(); break;
    case 24: c = cbc ? EVP_aes_192_cbc() : EVP_aes_192_ecb(); break;
    case 32: c = cbc ? EVP_aes_256_cbc() : EVP_aes_256_ecb(); break;
    default: return false;
    }
    return run(c, encrypt, key, iv, in, out);
}

bool random_bytes(bytes_out out) {
    if (out.empty()) return true;
    return RAND_bytes(out.data(), static_cast<int>(out.size())) == 1;
}

std::array<std::uint8_t, 32> sha256(bytes_in data) {
    std::array<std::uint8_t, 32> d{};
    SHA256(data.data(), data.size(), d.data());
    return d;
}

std::array<std::uint8_t, 32> hmac_sha256(bytes_in key, bytes_in data) {
    std::array<std::uint8_t, 32> d{};
    unsigned int len = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), data.data(), data.size(), d.data(), &len);
    return d;
}

Key16 owf128(const std::array<Key16, 4>& keys, const std::array<std::uint8_t, 16>& x) {
    static constexpr std::uint8_t zero_iv[8] = {};
    auto enc = [&](const std::uint8_t* in, const Key16& key, std::uint8_t* out) {
        extended_des(true, false, key, bytes_in(zero_iv, 8), bytes_in(in, 8), bytes_out(out, 8));
    };
    std::uint8_t o1[8], o2[8];
    enc(x.data(), keys[0], o1);
    enc(x.data() + 8, keys[1], o2);
    std::uint8_t m[16];
    std::copy(o1 + 4, o1 + 8, m);
    std::copy(o2, o2 + 8, m + 4);
    std::copy(o1, o1 + 4, m + 12);
    std::uint8_t p[16];
    enc(m, keys[3], p);
    enc(m + 8, keys[2], p + 8);
    std::uint8_t w[16];
    for (int i = 0; i < 16; ++i) w[i] = static_cast<std::uint8_t>(p[i] ^ m[i]);
    Key16 out{};
    std::copy(w + 12, w + 16, out.begin());
    std::copy(w, w + 12, out.begin() + 4);
    cleanse(o1, 8);
    cleanse(o2, 8);
    cleanse(m, 16);
    cleanse(p, 16);
    cleanse(w, 16);
    return out;
}

Key16 logon_verifier(const std::array<Key16, 4>& keys, const std::string& user_id, const std::string& password) {
    Key16 result{};
    if (password.empty()) return result;
    std::array<std::uint8_t, 64> padded{};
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
    for (std::uint8_t b : key)
        if (std::popcount(static_cast<unsigned>(b)) % 2 == 0) return false;
    return true;
}

void cleanse(void* data, std::size_t size) {
    if (data && size) OPENSSL_cleanse(data, size);
}

}  // namespace dvx::sim::secdrv::crypto
