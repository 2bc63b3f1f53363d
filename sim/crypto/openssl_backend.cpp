// Block ciphers, SHA-256, HMAC-SHA-256, random bytes and scrubbing on OpenSSL's libcrypto. Single
// DES runs as three-key EDE with the same key three times (E K, D K, E K = E K), which the default
// provider offers without the legacy one.
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <memory>

#include "crypto/sim_primitives.h"

namespace dvx::sim::crypto {

namespace {

// Deleter that lets unique_ptr free the cipher context on every early return in run.
struct CtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// Sends the whole input through one update call with padding off, so the output is exactly as long
// as the input. Block size and IV length come from the cipher itself; an ECB cipher reports an IV
// length of 0, and then iv is neither checked nor read.
Status run(const EVP_CIPHER* cipher, bool encrypt, bytes_in key, bytes_in iv, bytes_in in, bytes_out out) {
    const std::size_t block = static_cast<std::size_t>(EVP_CIPHER_get_block_size(cipher));
    const std::size_t iv_len = static_cast<std::size_t>(EVP_CIPHER_get_iv_length(cipher));
    if (in.empty() || in.size() % block != 0 || out.size() < in.size()) return Status::invalid;
    if (iv_len != 0 && iv.size() != iv_len) return Status::invalid;
    std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return Status::failed;
    if (EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key.data(), iv_len ? iv.data() : nullptr, encrypt ? 1 : 0) != 1)
        return Status::failed;
    // Without this, encryption would append a padding block and decryption would try to check and
    // strip one.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    int produced = 0;
    if (EVP_CipherUpdate(ctx.get(), out.data(), &produced, in.data(), static_cast<int>(in.size())) != 1)
        return Status::failed;
    int tail = 0;
    // With padding off and whole blocks, Final adds nothing (tail stays 0); the sum check still
    // refuses any other byte count.
    if (EVP_CipherFinal_ex(ctx.get(), out.data() + produced, &tail) != 1) return Status::failed;
    return static_cast<std::size_t>(produced + tail) == in.size() ? Status::ok : Status::failed;
}

// The key size picks the AES variant; any other size gives null, which block_cipher answers as
// invalid.
const EVP_CIPHER* aes_cipher(std::size_t key_size, bool cbc) {
    switch (key_size) {
    case 16: return cbc ? EVP_aes_128_cbc() : EVP_aes_128_ecb();
    case 24: return cbc ? EVP_aes_192_cbc() : EVP_aes_192_ecb();
    case 32: return cbc ? EVP_aes_256_cbc() : EVP_aes_256_ecb();
    default: return nullptr;
    }
}

}  // namespace

Status block_cipher(Cipher cipher, Mode mode, bool encrypt, bytes_in key, bytes_in iv, bytes_in in, bytes_out out) {
    const bool cbc = mode == Mode::cbc;
    switch (cipher) {
    // The 8-byte key is repeated into 24 bytes, e.g. k[8] and k[16] both equal key[0]. EDE with
    // three equal keys is single DES. The copy holds key material, so it is cleansed before
    // returning.
    case Cipher::des: {
        if (key.size() != 8) return Status::invalid;
        std::array<std::uint8_t, 24> k{};
        for (std::size_t i = 0; i < k.size(); ++i) k[i] = key[i % 8];
        const Status s = run(cbc ? EVP_des_ede3_cbc() : EVP_des_ede3_ecb(), encrypt, k, iv, in, out);
        cleanse(k.data(), k.size());
        return s;
    }
    // OpenSSL's two-key EDE takes the 16 bytes as K1 K2 and uses K1 again for the third stage.
    case Cipher::des_ede2:
        if (key.size() != 16) return Status::invalid;
        return run(cbc ? EVP_des_ede_cbc() : EVP_des_ede_ecb(), encrypt, key, iv, in, out);
    case Cipher::des_ede3:
        if (key.size() != 24) return Status::invalid;
        return run(cbc ? EVP_des_ede3_cbc() : EVP_des_ede3_ecb(), encrypt, key, iv, in, out);
    case Cipher::aes: {
        const EVP_CIPHER* c = aes_cipher(key.size(), cbc);
        return c ? run(c, encrypt, key, iv, in, out) : Status::invalid;
    }
    }
    // Reached only for a value outside the four named ciphers.
    return Status::invalid;
}

Status sha256(bytes_in data, Digest32* digest) {
    return SHA256(data.data(), data.size(), digest->data()) ? Status::ok : Status::failed;
}

// For an empty key, k points at a local byte, so a non-null pointer goes with length 0 and the
// byte is never read.
Status hmac_sha256(bytes_in key, bytes_in data, Digest32* mac) {
    unsigned int len = 0;
    static constexpr std::uint8_t no_key = 0;
    const std::uint8_t* k = key.empty() ? &no_key : key.data();
    if (!HMAC(EVP_sha256(), k, static_cast<int>(key.size()), data.data(), data.size(), mac->data(), &len))
        return Status::failed;
    return len == mac->size() ? Status::ok : Status::failed;
}

// An empty request answers ok without calling RAND_bytes.
Status random_bytes(bytes_out out) {
    if (out.empty()) return Status::ok;
    return RAND_bytes(out.data(), static_cast<int>(out.size())) == 1 ? Status::ok : Status::failed;
}

// A null pointer or zero size does nothing.
void cleanse(void* data, std::size_t size) {
    if (data && size) OPENSSL_cleanse(data, size);
}

}  // namespace dvx::sim::crypto
