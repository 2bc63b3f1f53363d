/*
 * Backs the test helpers: hex conversion, deterministic byte patterns, and DES and SHA-1 computed
 * through OpenSSL's EVP interface. All OpenSSL calls share one openssl_context, created on first
 * use. It loads the default and legacy providers into a private library context and fetches
 * DES-ECB, DES-CBC and SHA1 once. Any failure to set up or compute is thrown as an exception, so a
 * test fails outright instead of comparing against an empty result.
 */
#include "test_support.h"

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace dvx::crypto::test {
namespace {

int nibble(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    throw std::invalid_argument("not a hex digit");
}

// One library context with the default and legacy providers for the whole test run.
class openssl_context {
public:
    // A throw here leaves the static in get() unconstructed, so the next call tries again.
    openssl_context() : ctx_(OSSL_LIB_CTX_new()) {
        if (!ctx_ || !OSSL_PROVIDER_load(ctx_, "default") || !OSSL_PROVIDER_load(ctx_, "legacy"))
            throw std::runtime_error("OpenSSL legacy provider not available");
        ecb_ = EVP_CIPHER_fetch(ctx_, "DES-ECB", nullptr);
        cbc_ = EVP_CIPHER_fetch(ctx_, "DES-CBC", nullptr);
        sha1_ = EVP_MD_fetch(ctx_, "SHA1", nullptr);
        if (!ecb_ || !cbc_ || !sha1_) throw std::runtime_error("OpenSSL DES or SHA-1 not available");
    }
    static openssl_context& get() {
        static openssl_context instance;
        return instance;
    }
    bytes crypt(const EVP_CIPHER* cipher, bool encrypt, std::span<const std::uint8_t> key, const std::uint8_t* iv,
                std::span<const std::uint8_t> data) const {
        std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> c(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
        // One block of slack beyond the input is left for EVP_CipherUpdate. With padding off, the
        // final call adds nothing, and the result is trimmed to n + tail.
        bytes out(data.size() + 8);
        int n = 0, tail = 0;
        // Keys other than eight bytes are refused up front. With padding disabled, input that is
        // not whole blocks makes EVP_CipherFinal_ex fail, which throws.
        if (!c || key.size() != 8 || !EVP_CipherInit_ex2(c.get(), cipher, key.data(), iv, encrypt ? 1 : 0, nullptr) ||
            !EVP_CIPHER_CTX_set_padding(c.get(), 0) ||
            !EVP_CipherUpdate(c.get(), out.data(), &n, data.data(), static_cast<int>(data.size())) ||
            !EVP_CipherFinal_ex(c.get(), out.data() + n, &tail))
            throw std::runtime_error("OpenSSL DES failed");
        out.resize(static_cast<std::size_t>(n + tail));
        return out;
    }
    EVP_CIPHER* ecb_ = nullptr;
    EVP_CIPHER* cbc_ = nullptr;
    EVP_MD* sha1_ = nullptr;

private:
    OSSL_LIB_CTX* ctx_;
};

}  // namespace

bytes from_hex(std::string_view hex) {
    bytes out;
    int high = -1;
    for (char c : hex) {
        // Spaces are skipped even between the two digits of a byte, so "4 E" gives 0x4E.
        if (c == ' ') continue;
        const int v = nibble(c);
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<std::uint8_t>(high << 4 | v));
            high = -1;
        }
    }
    // A digit left without its partner throws.
    if (high >= 0) throw std::invalid_argument("odd number of hex digits");
    return out;
}

std::string to_hex(std::span<const std::uint8_t> data) {
    std::string s;
    char buf[3];
    for (auto b : data) {
        // Writes two upper-case digits per byte; buf holds both plus the terminating NUL.
        std::snprintf(buf, sizeof buf, "%02X", b);
        s += buf;
    }
    return s;
}

bytes ascii(std::string_view text) { return bytes(text.begin(), text.end()); }

bytes pattern(std::size_t size, std::uint32_t seed) {
    bytes out(size);
    // The +1 keeps seed 0 from starting at zero, a state the shift-xor steps below never leave.
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& b : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // Each byte is bits 11 to 18 of the running state.
        b = static_cast<std::uint8_t>(x >> 11);
    }
    return out;
}

bytes openssl_des_ecb(bool encrypt, std::span<const std::uint8_t> key, std::span<const std::uint8_t> data) {
    auto& o = openssl_context::get();
    return o.crypt(o.ecb_, encrypt, key, nullptr, data);
}

bytes openssl_des_cbc(bool encrypt, std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv,
                      std::span<const std::uint8_t> data) {
    if (iv.size() != 8) throw std::invalid_argument("iv");
    auto& o = openssl_context::get();
    return o.crypt(o.cbc_, encrypt, key, iv.data(), data);
}

bytes openssl_sha1(std::span<const std::uint8_t> data) {
    auto& o = openssl_context::get();
    // Sized for the largest digest, then cut to the n bytes EVP_Digest reports.
    bytes out(EVP_MAX_MD_SIZE);
    unsigned int n = 0;
    if (!EVP_Digest(data.data(), data.size(), out.data(), &n, o.sha1_, nullptr))
        throw std::runtime_error("OpenSSL SHA-1 failed");
    out.resize(n);
    return out;
}

}  // namespace dvx::crypto::test
