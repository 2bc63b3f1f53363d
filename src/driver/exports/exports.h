// The functions of the security driver interface that the module exports to the suite's other
// programs, under their own undecorated names. None lets an exception out.
#pragma once
#include <cstdint>

#include "driver/exports/export_abi.h"

extern "C" {

// Last-error text and the driver's own message texts.
DVX_EXPORT std::uint32_t DVX_STDCALL get_error_message_s(char* buffer, std::uint32_t* size);
// Returns a status, not 1/0. With a null size it gives error_invalid_parameter. With a null or
// short buffer it gives a buffer-too-small status and writes the needed size, terminator included.
DVX_EXPORT std::uint32_t DVX_STDCALL get_dvxw2k_error_message(std::uint32_t status, char* buffer, std::uint32_t* size);

// Pre-boot user data.
DVX_EXPORT std::uint32_t DVX_STDCALL dvx_get_logon_verifier(std::uint8_t* user_id, std::uint8_t* logon_verifier,
                                                            std::uint8_t* application_key);
// Returns a status. The three key buffers are output only, and the tag picks which user's keys are
// read.
DVX_EXPORT std::uint32_t DVX_STDCALL get_user_keys_by_tag(std::uint16_t tag, std::uint8_t* key1, std::uint8_t* key2,
                                                          std::uint8_t* key3);
// Returns a status. The three buffers receive the keys, but no tag is given.
DVX_EXPORT std::uint32_t DVX_STDCALL get_certificate_user_keys(std::uint8_t* key1, std::uint8_t* key2,
                                                               std::uint8_t* key3);
// Returns the version byte itself. 0 also stands for any failure that threw.
DVX_EXPORT std::uint8_t DVX_STDCALL read_oem_version();

// Elliptic curve, block cipher and hash.
DVX_EXPORT std::uint32_t DVX_STDCALL ec_dsa_verify(std::uint32_t value1, std::uint32_t value2, std::uint32_t value3,
                                                   std::uint32_t value4, std::uint32_t value5,
                                                   const std::uint8_t* public_key, std::uint32_t public_key_length);
// Same five values as ec_dsa_verify, with a predefined key number instead of a key buffer.
DVX_EXPORT std::uint32_t DVX_STDCALL ec_dsa_verify_predefined_key(std::uint32_t value1, std::uint32_t value2,
                                                                  std::uint32_t value3, std::uint32_t value4,
                                                                  std::uint32_t value5, std::uint32_t key_number);
// Writes two signature buffers. length is a single in/out pointer for the pair.
DVX_EXPORT std::uint32_t DVX_STDCALL ec_dsa_generate(const std::uint8_t* hash, std::uint32_t hash_length,
                                                     const std::uint8_t* private_key, std::uint32_t private_key_length,
                                                     std::uint8_t* signature1, std::uint8_t* signature2,
                                                     std::uint32_t* length);
// Signing with a predefined private key chosen by key_number.
DVX_EXPORT std::uint32_t DVX_STDCALL ec_dsa_generate_predefined_key(const std::uint8_t* hash, std::uint32_t hash_length,
                                                                    std::uint32_t key_number, std::uint8_t* signature1,
                                                                    std::uint8_t* signature2, std::uint32_t* length);
// output_length is in/out: the capacity going in, the written length coming back through the
// driver layer.
DVX_EXPORT std::uint32_t DVX_STDCALL ec_el_gamal_encrypt(const std::uint8_t* input, std::uint32_t input_length,
                                                         const std::uint8_t* public_key,
                                                         std::uint32_t public_key_length, std::uint8_t* output,
                                                         std::uint32_t* output_length);
// Encryption under a predefined public key.
DVX_EXPORT std::uint32_t DVX_STDCALL ec_el_gamal_encrypt_predefined_key(const std::uint8_t* input,
                                                                        std::uint32_t input_length,
                                                                        std::uint32_t key_number, std::uint8_t* output,
                                                                        std::uint32_t* output_length);
// Decryption with a caller-supplied private key and its length.
DVX_EXPORT std::uint32_t DVX_STDCALL ec_el_gamal_decrypt(const std::uint8_t* input, std::uint32_t input_length,
                                                         const std::uint8_t* private_key,
                                                         std::uint32_t private_key_length, std::uint8_t* output,
                                                         std::uint32_t* output_length);
// Decryption with the predefined key key_number.
DVX_EXPORT std::uint32_t DVX_STDCALL ec_el_gamal_decrypt_predefined_key(const std::uint8_t* input,
                                                                        std::uint32_t input_length,
                                                                        std::uint32_t key_number, std::uint8_t* output,
                                                                        std::uint32_t* output_length);
// Each of the two outputs has its own in/out length.
DVX_EXPORT std::uint32_t DVX_STDCALL ec_generate_key_pair(std::uint8_t* buffer_a, std::uint32_t* buffer_a_length,
                                                          std::uint8_t* buffer_b, std::uint32_t* buffer_b_length);
// Fills one output buffer through an in/out length.
DVX_EXPORT std::uint32_t DVX_STDCALL ec_get_hash_of_ov_public_key(std::uint8_t* output, std::uint32_t* output_length);
// key_number chooses the predefined public key to return.
DVX_EXPORT std::uint32_t DVX_STDCALL ec_query_predefined_public_key(std::uint32_t key_number, std::uint8_t* output,
                                                                    std::uint32_t* output_length);
// Block cipher. algorithm and direction are plain numbers passed through, and the IV has its own
// length.
DVX_EXPORT std::uint32_t DVX_STDCALL bc_cipher(const std::uint8_t* input, std::uint32_t input_length,
                                               const std::uint8_t* key, std::uint32_t key_length,
                                               std::uint32_t algorithm, std::uint32_t direction,
                                               std::uint8_t* output, std::uint32_t* output_length,
                                               const std::uint8_t* iv, std::uint32_t iv_length);
// Block cipher with a predefined key number in place of the key bytes.
DVX_EXPORT std::uint32_t DVX_STDCALL bc_cipher_predefined_key(const std::uint8_t* input, std::uint32_t input_length,
                                                              std::uint32_t key_number, std::uint32_t algorithm,
                                                              std::uint32_t direction, std::uint8_t* output,
                                                              std::uint32_t* output_length, const std::uint8_t* iv,
                                                              std::uint32_t iv_length);
// hash_type selects the hash that is computed over input.
DVX_EXPORT std::uint32_t DVX_STDCALL calculate_hash(std::uint32_t hash_type, const std::uint8_t* input,
                                                    std::uint32_t input_length, std::uint8_t* output,
                                                    std::uint32_t* output_length);
}
