// Helpers of the crypto tests: hex text, and OpenSSL's libcrypto as the independent check of
// DES and SHA-1.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dvx::crypto::test {

using bytes = std::vector<std::uint8_t>;

bytes from_hex(std::string_view hex);  // spaces are ignored
std::string to_hex(std::span<const std::uint8_t> data);
bytes ascii(std::string_view text);
// Deterministic pseudo-random bytes, different for each seed.
bytes pattern(std::size_t size, std::uint32_t seed);

// DES through OpenSSL's EVP interface (single DES lives in OpenSSL 3's legacy provider, loaded
// into a library context of the tests' own). Whole blocks, no padding.
bytes openssl_des_ecb(bool encrypt, std::span<const std::uint8_t> key, std::span<const std::uint8_t> data);
bytes openssl_des_cbc(bool encrypt, std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv,
                      std::span<const std::uint8_t> data);
bytes openssl_sha1(std::span<const std::uint8_t> data);

}  // namespace dvx::crypto::test
