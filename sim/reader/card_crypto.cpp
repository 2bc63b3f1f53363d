#include "reader/card_crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace dvx::sim::reader::crypto {

namespace {

constexpr std::size_t block = 8;

// Single DES as three-key EDE with the same key three times (E K, D K, E K = E K): the default
// provider offers it without the legacy one.
bool run(bool cbc, bool encrypt, std::span<const std::uint8_t> key, std::span<const std::uint8_t> in,
         std::vector<std::uint8_t>* out) {
    if (key.size() != block || in.empty() || in.size() % block != 0) return false;
    std::uint8_t triple[3 * block];
    for (std::size_t i = 0; i < 3 * block; ++i) triple[i] = key[i % block];
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    const std::uint8_t iv[block] = {};
    out->assign(in.size(), 0);
    int n = 0, m = 0;
    const bool ok = ctx &&
                    EVP_CipherInit_ex(ctx, cbc ? EVP_des_ede3_cbc() : EVP_des_ede3_ecb(), nullptr, triple, iv,
                                      encrypt ? 1 : 0) == 1 &&
                    EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
                    EVP_CipherUpdate(ctx, out->data(), &n, in.data(), static_cast<int>(in.size())) == 1 &&
                    EVP_CipherFinal_ex(ctx, out->data() + n, &m) == 1;
    EVP_CIPHER_CTX_free(ctx);
    OPENSSL_cleanse(triple, sizeof triple);
    return ok;
}

}  // namespace

bool des_cbc(bool encrypt, std::span<const std::uint8_t> key8, std::span<const std::uint8_t> in,
             std::vector<std::uint8_t>* out) {
    return run(true, encrypt, key8, in, out);
}

bool retail_mac(std::span<const std::uint8_t> key24, std::span<const std::uint8_t> data,
                std::array<std::uint8_t, 8>* mac) {
    if (key24.size() != 3 * block) return false;
    std::vector<std::uint8_t> chain, step;
    if (!des_cbc(true, key24.first(block), data, &chain)) return false;
    const std::span<const std::uint8_t> last(chain.data() + chain.size() - block, block);
    std::vector<std::uint8_t> decrypted;
    if (!run(false, false, key24.subspan(block, block), last, &decrypted) ||
        !run(false, true, key24.subspan(2 * block, block), decrypted, &step))
        return false;
    std::copy(step.begin(), step.end(), mac->begin());
    cleanse(chain.data(), chain.size());
    cleanse(decrypted.data(), decrypted.size());
    return true;
}

void random_bytes(std::span<std::uint8_t> out) {
    if (RAND_bytes(out.data(), static_cast<int>(out.size())) != 1)
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(0x5A ^ (i * 29));
}

void cleanse(void* data, std::size_t size) { OPENSSL_cleanse(data, size); }

}  // namespace dvx::sim::reader::crypto
