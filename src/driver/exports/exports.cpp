// The exported entry points: thin C functions over the driver interface. No exception leaves
// them: a failed allocation below becomes ERROR_NOT_ENOUGH_MEMORY.
#include "driver/exports/exports.h"

#include <cstring>
#include <string>

#include "diag/error_text.h"
#include "driver/queries/boot_config.h"
#include "driver/exports/crypto_exports.h"
#include "driver/queries/tag_queries.h"
#include "util/guard.h"
#include "platform/types.h"

namespace {

namespace drv = dvx::driver;

// Returned by get_dvxw2k_error_message when the buffer is null or too small. In that case *size
// already holds the length the caller must supply.
constexpr std::uint32_t sec_e_buffer_too_small = 0x80090321;

// Every exported function that returns a status runs its body through this wrapper. It hands
// util::guarded error_not_enough_memory as the code to return in place of an escaping exception.
// The return type is whatever the body returns.
template <class F>
auto guarded(F f) noexcept -> decltype(f()) {
    return dvx::util::guarded(f, dvx::platform::error_not_enough_memory);
}

}  // namespace

extern "C" {

// This is a two-call size query. A null size returns 0 and touches nothing. A null or short buffer
// gets the needed length and 0; a copy returns 1. The needed length counts the terminator: a
// 10-character text needs 11, so *size = 10 comes back as 11 with 0 returned.
DVX_EXPORT std::uint32_t DVX_STDCALL get_error_message_s(char* buffer, std::uint32_t* size) {
    if (!size) return 0;
    const char* text = dvx::diag::error_text();
    const std::size_t length = std::strlen(text);
    const std::uint32_t needed = static_cast<std::uint32_t>(length + 1);
    // A null buffer is treated like a short one, so the first call can pass null to learn the
    // size.
    if (!buffer || *size < needed) {
        *size = needed;
        return 0;
    }
    std::memcpy(buffer, text, needed);
    *size = needed;
    return 1;
}

// Unlike get_error_message_s, this returns a status. A null size gives error_invalid_parameter. A
// null or short buffer gives sec_e_buffer_too_small with the needed size. After a copy it returns
// driver_message_string's own result, which is passed on whatever its value.
DVX_EXPORT std::uint32_t DVX_STDCALL get_dvxw2k_error_message(std::uint32_t status, char* buffer, std::uint32_t* size) {
    return guarded([&]() -> std::uint32_t {
        if (!size) return dvx::platform::error_invalid_parameter;
        // The size is that of the whole message, never of an internal lookup buffer.
        std::string message;
        // The whole message is built before the size check, so the length reported and the bytes
        // copied are the same.
        const std::uint32_t result = dvx::diag::driver_message_string(status, &message);
        const std::uint32_t needed = static_cast<std::uint32_t>(message.size() + 1);
        if (!buffer || *size < needed) {
            *size = needed;
            return sec_e_buffer_too_small;
        }
        std::memcpy(buffer, message.c_str(), needed);
        *size = needed;
        return result;
    });
}

DVX_EXPORT std::uint32_t DVX_STDCALL dvx_get_logon_verifier(std::uint8_t* user_id, std::uint8_t* logon_verifier,
                                                            std::uint8_t* application_key) {
    // Passes the three buffers unchanged to the driver layer. Any status or exception handling
    // beyond the guard happens there.
    return guarded([&] { return drv::dvx_get_logon_verifier(user_id, logon_verifier, application_key); });
}

DVX_EXPORT std::uint32_t DVX_STDCALL get_user_keys_by_tag(std::uint16_t tag, std::uint8_t* key1, std::uint8_t* key2,
                                                          std::uint8_t* key3) {
    // The 16-bit tag and the three key buffers go to the driver layer unchanged.
    return guarded([&] { return drv::get_user_keys_by_tag(tag, key1, key2, key3); });
}

DVX_EXPORT std::uint32_t DVX_STDCALL get_certificate_user_keys(std::uint8_t* key1, std::uint8_t* key2,
                                                               std::uint8_t* key3) {
    // Same as get_user_keys_by_tag, but with no tag argument.
    return guarded([&] { return drv::get_certificate_user_keys(key1, key2, key3); });
}

// This returns a version byte rather than a status, so guarded is not used. Any exception becomes
// 0, which the caller cannot tell apart from a version 0.
DVX_EXPORT std::uint8_t DVX_STDCALL read_oem_version() {
    try {
        return drv::read_oem_version();
    } catch (...) {
        return 0;
    }
}

// The five 32-bit values and the public key with its length are passed through untouched. The
// returned status is the driver layer's.
DVX_EXPORT std::uint32_t DVX_STDCALL ec_dsa_verify(std::uint32_t value1, std::uint32_t value2, std::uint32_t value3,
                                                   std::uint32_t value4, std::uint32_t value5,
                                                   const std::uint8_t* public_key, std::uint32_t public_key_length) {
    return guarded(
        [&] { return drv::ec_dsa_verify(value1, value2, value3, value4, value5, public_key, public_key_length); });
}

// Like ec_dsa_verify, but with a key number in place of a key buffer and its length.
DVX_EXPORT std::uint32_t DVX_STDCALL ec_dsa_verify_predefined_key(std::uint32_t value1, std::uint32_t value2,
                                                                  std::uint32_t value3, std::uint32_t value4,
                                                                  std::uint32_t value5, std::uint32_t key_number) {
    return guarded(
        [&] { return drv::ec_dsa_verify_predefined_key(value1, value2, value3, value4, value5, key_number); });
}

// The single in/out length pointer goes to the driver layer together with both signature buffers.
// How it is shared between them is decided there.
DVX_EXPORT std::uint32_t DVX_STDCALL ec_dsa_generate(const std::uint8_t* hash, std::uint32_t hash_length,
                                                     const std::uint8_t* private_key, std::uint32_t private_key_length,
                                                     std::uint8_t* signature1, std::uint8_t* signature2,
                                                     std::uint32_t* length) {
    return guarded([&] {
        return drv::ec_dsa_generate(hash, hash_length, private_key, private_key_length, signature1, signature2, length);
    });
}

// Like ec_dsa_generate, with key_number naming a predefined private key instead of passing one.
DVX_EXPORT std::uint32_t DVX_STDCALL ec_dsa_generate_predefined_key(const std::uint8_t* hash, std::uint32_t hash_length,
                                                                    std::uint32_t key_number, std::uint8_t* signature1,
                                                                    std::uint8_t* signature2, std::uint32_t* length) {
    return guarded([&] {
        return drv::ec_dsa_generate_predefined_key(hash, hash_length, key_number, signature1, signature2, length);
    });
}

// output_length is an in/out pointer handed over as is. Its null case is handled by the driver
// layer.
DVX_EXPORT std::uint32_t DVX_STDCALL ec_el_gamal_encrypt(const std::uint8_t* input, std::uint32_t input_length,
                                                         const std::uint8_t* public_key,
                                                         std::uint32_t public_key_length, std::uint8_t* output,
                                                         std::uint32_t* output_length) {
    return guarded([&] {
        return drv::ec_el_gamal_encrypt(input, input_length, public_key, public_key_length, output, output_length);
    });
}

// Predefined-key form of ec_el_gamal_encrypt. Only the key source differs.
DVX_EXPORT std::uint32_t DVX_STDCALL ec_el_gamal_encrypt_predefined_key(const std::uint8_t* input,
                                                                        std::uint32_t input_length,
                                                                        std::uint32_t key_number, std::uint8_t* output,
                                                                        std::uint32_t* output_length) {
    return guarded([&] {
        return drv::ec_el_gamal_encrypt_predefined_key(input, input_length, key_number, output, output_length);
    });
}

// Mirror of ec_el_gamal_encrypt, taking a private key in place of a public one.
DVX_EXPORT std::uint32_t DVX_STDCALL ec_el_gamal_decrypt(const std::uint8_t* input, std::uint32_t input_length,
                                                         const std::uint8_t* private_key,
                                                         std::uint32_t private_key_length, std::uint8_t* output,
                                                         std::uint32_t* output_length) {
    return guarded([&] {
        return drv::ec_el_gamal_decrypt(input, input_length, private_key, private_key_length, output, output_length);
    });
}

// Predefined-key form of ec_el_gamal_decrypt.
DVX_EXPORT std::uint32_t DVX_STDCALL ec_el_gamal_decrypt_predefined_key(const std::uint8_t* input,
                                                                        std::uint32_t input_length,
                                                                        std::uint32_t key_number, std::uint8_t* output,
                                                                        std::uint32_t* output_length) {
    return guarded([&] {
        return drv::ec_el_gamal_decrypt_predefined_key(input, input_length, key_number, output, output_length);
    });
}

// Two separate output buffers, each with its own in/out length.
DVX_EXPORT std::uint32_t DVX_STDCALL ec_generate_key_pair(std::uint8_t* buffer_a, std::uint32_t* buffer_a_length,
                                                          std::uint8_t* buffer_b, std::uint32_t* buffer_b_length) {
    return guarded([&] { return drv::ec_generate_key_pair(buffer_a, buffer_a_length, buffer_b, buffer_b_length); });
}

// One output buffer with an in/out length; nothing else is needed.
DVX_EXPORT std::uint32_t DVX_STDCALL ec_get_hash_of_ov_public_key(std::uint8_t* output, std::uint32_t* output_length) {
    return guarded([&] { return drv::ec_get_hash_of_ov_public_key(output, output_length); });
}

// key_number selects which predefined public key is written to output.
DVX_EXPORT std::uint32_t DVX_STDCALL ec_query_predefined_public_key(std::uint32_t key_number, std::uint8_t* output,
                                                                    std::uint32_t* output_length) {
    return guarded([&] { return drv::ec_query_predefined_public_key(key_number, output, output_length); });
}

// algorithm and direction are passed unchanged as numbers. The IV travels with its own length
// beside the key and data.
DVX_EXPORT std::uint32_t DVX_STDCALL bc_cipher(const std::uint8_t* input, std::uint32_t input_length,
                                               const std::uint8_t* key, std::uint32_t key_length,
                                               std::uint32_t algorithm, std::uint32_t direction,
                                               std::uint8_t* output, std::uint32_t* output_length,
                                               const std::uint8_t* iv, std::uint32_t iv_length) {
    return guarded([&] {
        return drv::bc_cipher(input, input_length, key, key_length, algorithm, direction, output, output_length, iv,
                              iv_length);
    });
}

// Same as bc_cipher, with key_number replacing the key buffer and its length.
DVX_EXPORT std::uint32_t DVX_STDCALL bc_cipher_predefined_key(const std::uint8_t* input, std::uint32_t input_length,
                                                              std::uint32_t key_number, std::uint32_t algorithm,
                                                              std::uint32_t direction, std::uint8_t* output,
                                                              std::uint32_t* output_length, const std::uint8_t* iv,
                                                              std::uint32_t iv_length) {
    return guarded([&] {
        return drv::bc_cipher_predefined_key(input, input_length, key_number, algorithm, direction, output,
                                             output_length, iv, iv_length);
    });
}

// hash_type selects the hash, and the result goes to output with an in/out length.
DVX_EXPORT std::uint32_t DVX_STDCALL calculate_hash(std::uint32_t hash_type, const std::uint8_t* input,
                                                    std::uint32_t input_length, std::uint8_t* output,
                                                    std::uint32_t* output_length) {
    return guarded([&] { return drv::calculate_hash(hash_type, input, input_length, output, output_length); });
}
}
