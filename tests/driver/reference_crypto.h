// Independent reference computations with OpenSSL for what the driver computes: the driver's
// extended DES (two-key triple DES, E K1 D K2 E K1), single DES, AES and SHA-256, and the
// composites the product builds from them (OWF128, ISO/IEC 9797-1 MAC algorithm 3).
#pragma once
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <vector>

namespace driver_test::reference {

using Bytes = std::vector<std::uint8_t>;

inline Bytes cipher(const EVP_CIPHER* algorithm, bool encrypt, std::span<const std::uint8_t> key,
                    std::span<const std::uint8_t> iv, std::span<const std::uint8_t> in) {
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    Bytes out(in.size() + 32);
    int produced = 0, tail = 0;
    if (!ctx || EVP_CipherInit_ex(ctx.get(), algorithm, nullptr, key.data(), iv.empty() ? nullptr : iv.data(),
                                  encrypt ? 1 : 0) != 1)
        throw std::runtime_error("cipher init");
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    if (EVP_CipherUpdate(ctx.get(), out.data(), &produced, in.data(), static_cast<int>(in.size())) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), out.data() + produced, &tail) != 1)
        throw std::runtime_error("cipher run");
    out.resize(static_cast<std::size_t>(produced + tail));
    return out;
}

// The driver's extended DES in ECB mode.
inline Bytes extended_des_ecb(bool encrypt, std::span<const std::uint8_t> key16, std::span<const std::uint8_t> in) {
    return cipher(EVP_des_ede_ecb(), encrypt, key16, {}, in);
}

// Single DES as three-key EDE with one key three times (the default provider has no plain DES).
inline Bytes des_ecb(bool encrypt, std::span<const std::uint8_t> key8, std::span<const std::uint8_t> in) {
    std::array<std::uint8_t, 24> key{};
    for (int i = 0; i < 3; ++i) std::copy(key8.begin(), key8.begin() + 8, key.begin() + 8 * i);
    return cipher(EVP_des_ede3_ecb(), encrypt, key, {}, in);
}

inline Bytes aes_128(bool encrypt, bool cbc, std::span<const std::uint8_t> key, std::span<const std::uint8_t> in) {
    static const std::uint8_t zero_iv[16] = {};
    return cbc ? cipher(EVP_aes_128_cbc(), encrypt, key, zero_iv, in) : cipher(EVP_aes_128_ecb(), encrypt, key, {}, in);
}

inline Bytes sha256(std::span<const std::uint8_t> in) {
    Bytes out(32);
    SHA256(in.data(), in.size(), out.data());
    return out;
}

// OWF128 as the product composes it from four extended DES encryptions.
inline Bytes owf128(const std::array<std::array<std::uint8_t, 16>, 4>& keys, std::span<const std::uint8_t, 16> x) {
    const Bytes o1 = extended_des_ecb(true, keys[0], x.first<8>());
    const Bytes o2 = extended_des_ecb(true, keys[1], x.last<8>());
    Bytes m;
    m.insert(m.end(), o1.begin() + 4, o1.begin() + 8);
    m.insert(m.end(), o2.begin(), o2.end());
    m.insert(m.end(), o1.begin(), o1.begin() + 4);
    const Bytes p1 = extended_des_ecb(true, keys[3], std::span(m).first(8));
    const Bytes p2 = extended_des_ecb(true, keys[2], std::span(m).last(8));
    Bytes w(16);
    for (std::size_t i = 0; i < 8; ++i) {
        w[i] = static_cast<std::uint8_t>(p1[i] ^ m[i]);
        w[8 + i] = static_cast<std::uint8_t>(p2[i] ^ m[8 + i]);
    }
    // The last four bytes first, then the first twelve.
    Bytes out(16);
    std::rotate_copy(w.begin(), w.begin() + 12, w.end(), out.begin());
    return out;
}

// ISO/IEC 9797-1 MAC algorithm 3 with DES, zero IV; a short last block is padded with zeros.
inline Bytes mac3(std::span<const std::uint8_t> in, std::span<const std::uint8_t> k1, std::span<const std::uint8_t> k2,
                  std::span<const std::uint8_t> k3) {
    Bytes running(8, 0);
    for (std::size_t offset = 0; offset < in.size(); offset += 8) {
        for (std::size_t i = 0; i < 8 && offset + i < in.size(); ++i) running[i] ^= in[offset + i];
        running = des_ecb(true, k1, running);
    }
    return des_ecb(true, k3, des_ecb(false, k2, running));
}

}  // namespace driver_test::reference
