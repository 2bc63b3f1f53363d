// The elliptic-curve, block-cipher and hash services of the security driver that the module
// exports to the suite's other programs. Each opens a plain handle, works in a driver context
// (created and always deleted again) and returns 0 or the first failing step's Windows error or
// driver status. Lengths passed by pointer carry a capacity in and the produced (or needed)
// length out, written back whatever the status; a null length pointer means capacity 0.
// The DSA verify values are the driver's and are passed through unchanged.
#pragma once
#include <cstdint>

namespace dvx::driver {

inline constexpr std::uint32_t key_from_caller = 0xFFFFFFFF;
inline constexpr std::uint32_t hash_sha256 = 1;

std::uint32_t ec_dsa_verify(std::uint32_t value1, std::uint32_t value2, std::uint32_t value3, std::uint32_t value4,
                            std::uint32_t value5, const std::uint8_t* public_key, std::uint32_t public_key_length);
std::uint32_t ec_dsa_verify_predefined_key(std::uint32_t value1, std::uint32_t value2, std::uint32_t value3,
                                           std::uint32_t value4, std::uint32_t value5, std::uint32_t key_number);
std::uint32_t ec_dsa_generate(const std::uint8_t* hash, std::uint32_t hash_length, const std::uint8_t* private_key,
                              std::uint32_t private_key_length, std::uint8_t* signature1, std::uint8_t* signature2,
                              std::uint32_t* length);
std::uint32_t ec_dsa_generate_predefined_key(const std::uint8_t* hash, std::uint32_t hash_length,
                                             std::uint32_t key_number, std::uint8_t* signature1,
                                             std::uint8_t* signature2, std::uint32_t* length);
std::uint32_t ec_el_gamal_encrypt(const std::uint8_t* input, std::uint32_t input_length, const std::uint8_t* public_key,
                                  std::uint32_t public_key_length, std::uint8_t* output, std::uint32_t* output_length);
std::uint32_t ec_el_gamal_encrypt_predefined_key(const std::uint8_t* input, std::uint32_t input_length,
                                                 std::uint32_t key_number, std::uint8_t* output,
                                                 std::uint32_t* output_length);
std::uint32_t ec_el_gamal_decrypt(const std::uint8_t* input, std::uint32_t input_length, const std::uint8_t* private_key,
                                  std::uint32_t private_key_length, std::uint8_t* output, std::uint32_t* output_length);
std::uint32_t ec_el_gamal_decrypt_predefined_key(const std::uint8_t* input, std::uint32_t input_length,
                                                 std::uint32_t key_number, std::uint8_t* output,
                                                 std::uint32_t* output_length);
std::uint32_t ec_generate_key_pair(std::uint8_t* buffer_a, std::uint32_t* buffer_a_length, std::uint8_t* buffer_b,
                                   std::uint32_t* buffer_b_length);
std::uint32_t ec_get_hash_of_ov_public_key(std::uint8_t* output, std::uint32_t* output_length);
std::uint32_t ec_query_predefined_public_key(std::uint32_t key_number, std::uint8_t* output,
                                             std::uint32_t* output_length);
// The output holds input_length bytes; output_length receives the length produced.
std::uint32_t bc_cipher(const std::uint8_t* input, std::uint32_t input_length, const std::uint8_t* key,
                        std::uint32_t key_length, std::uint32_t algorithm, std::uint32_t direction,
                        std::uint8_t* output, std::uint32_t* output_length, const std::uint8_t* iv,
                        std::uint32_t iv_length);
std::uint32_t bc_cipher_predefined_key(const std::uint8_t* input, std::uint32_t input_length, std::uint32_t key_number,
                                       std::uint32_t algorithm, std::uint32_t direction, std::uint8_t* output,
                                       std::uint32_t* output_length, const std::uint8_t* iv, std::uint32_t iv_length);
std::uint32_t calculate_hash(std::uint32_t hash_type, const std::uint8_t* input, std::uint32_t input_length,
                             std::uint8_t* output, std::uint32_t* output_length);

}  // namespace dvx::driver
