// Token-family crypto wrappers, MAC and MAC3.
#include "driver/crypto/token_crypto.h"

#include <algorithm>
#include <array>

#include "diag/error_text.h"
#include "driver/crypto/crypto_request.h"
#include "driver/transport/driver_state.h"
#include "platform/types.h"
#include "util/wipe.h"

namespace dvx::driver {

namespace {

// Stores the Windows error and, only when a request was actually sent, the driver status into the
// shared state that token_crypto_status reads; success writes `length` to output_length, failure
// formats outcome.code() into the error text.
bool finish(const CryptoOutcome& outcome, const char* format, std::uint32_t* output_length, std::uint32_t length) {
    auto& state = driver_state();
    state.token_windows_error = outcome.windows_error();
    state.token_driver_status = outcome.send.sent ? outcome.status() : 0;
    if (outcome.ok()) {
        if (output_length) *output_length = length;
        return true;
    }
    diag::set_error_text(format, outcome.code());
    return false;
}

// Shared by the wrappers that need no extra text; the output length reported is always the input
// length.
bool cipher(platform::Handle handle, std::uint32_t pid, std::uint32_t sub_function, const char* format, Bytes input,
            Bytes key, Bytes iv, std::uint32_t mode, MutableBytes output, std::uint32_t* output_length) {
    const CipherRequest request{sub_function, input, key, iv, mode};
    return finish(run_cipher(handle, pid, request, output), format, output_length,
                  static_cast<std::uint32_t>(input.size()));
}

using Block = util::SecretArray<std::uint8_t, mac_size>;

// The MAC chain: the running value ends as the MAC when the outcome is ok.
CryptoOutcome run_mac(platform::Handle handle, std::uint32_t pid, Bytes input, Bytes key, Bytes iv, Block& running) {
    // The running value starts as the IV; both callers refuse an IV that is not 8 bytes before
    // reaching here.
    std::copy(iv.begin(), iv.end(), running.bytes.begin());
    CryptoOutcome outcome;
    // With empty input the loop never runs and this preset outcome comes back, so the MAC is the
    // IV itself.
    outcome.send.sent = true;
    for (std::size_t offset = 0; offset < input.size(); offset += mac_size) {
        // A short last block XORs only its own bytes and leaves the rest of the running value as
        // is, the same as zero padding: a 13-byte input runs blocks of 8 and 5.
        const std::size_t take = std::min(mac_size, input.size() - offset);
        for (std::size_t i = 0; i < take; ++i) running.bytes[i] ^= input[offset + i];
        Block encrypted;
        // Each step DES-encrypts the running value under `key` in mode 0 into a separate block,
        // then copies it back, so input and output of one request never share a buffer.
        outcome = run_cipher(handle, pid, {crypto_des_encrypt, running.bytes, key, iv, 0}, encrypted.bytes);
        // The first failing step stops the chain and its outcome is returned.
        if (!outcome.ok()) return outcome;
        running.bytes = encrypted.bytes;
    }
    return outcome;
}

CryptoOutcome refused_parameter() {
    CryptoOutcome outcome;
    outcome.refused = true;
    outcome.refused_error = platform::error_invalid_parameter;
    return outcome;
}

}  // namespace

bool token_des_encrypt(platform::Handle handle, std::uint32_t pid, Bytes input, Bytes key, Bytes iv,
                       std::uint32_t mode, MutableBytes output, std::uint32_t* output_length) {
    const CryptoOutcome outcome = run_cipher(handle, pid, {crypto_des_encrypt, input, key, iv, mode}, output);
    const bool ok = finish(outcome, "DES encryption error. Driver error code: 0x%x", output_length,
                           static_cast<std::uint32_t>(input.size()));
    // Runs after finish, so the memory text goes in front of the driver-error text finish has just
    // set.
    if (outcome.refused && outcome.refused_error == platform::error_not_enough_memory)
        diag::add_error_text_front("Not enough memory to do DES encryption. Nedded space: %lu",
                                   static_cast<std::uint32_t>(input.size()));
    return ok;
}

bool token_des_decrypt(platform::Handle handle, std::uint32_t pid, Bytes input, Bytes key, Bytes iv,
                       std::uint32_t mode, MutableBytes output, std::uint32_t* output_length) {
    return cipher(handle, pid, crypto_des_decrypt, "DES decryption error. Driver error code: 0x%x", input, key, iv,
                  mode, output, output_length);
}

bool token_extended_des_encrypt(platform::Handle handle, std::uint32_t pid, Bytes input, Bytes key, Bytes iv,
                                std::uint32_t mode, MutableBytes output, std::uint32_t* output_length) {
    return cipher(handle, pid, crypto_extended_des_encrypt, "Extended DES encryption error. Driver error code: 0x%x",
                  input, key, iv, mode, output, output_length);
}

bool token_extended_des_decrypt(platform::Handle handle, std::uint32_t pid, Bytes input, Bytes key, Bytes iv,
                                std::uint32_t mode, MutableBytes output, std::uint32_t* output_length) {
    return cipher(handle, pid, crypto_extended_des_decrypt, "Extended DES decryption error. Driver error code: 0x%x",
                  input, key, iv, mode, output, output_length);
}

bool token_owf128(platform::Handle handle, std::uint32_t pid, Owf128Input input, Owf128Output output,
                  std::uint32_t* output_length) {
    return finish(run_owf128(handle, pid, input, output), "QRV OWF error. Driver error code: 0x%x", output_length,
                  owf_size);
}

bool compute_mac(platform::Handle handle, std::uint32_t pid, Bytes input, Bytes key, Bytes iv, MutableBytes mac,
                 std::uint32_t* mac_length) {
    constexpr const char* format = "Compute MAC error. Driver error code: 0x%x";
    // Only IV and MAC sizes are checked here; the refusal still goes through finish, so the token
    // status pair is updated and mac_length is not written.
    if (iv.size() != mac_size || mac.size() < mac_size) return finish(refused_parameter(), format, nullptr, 0);
    Block running;
    const CryptoOutcome outcome = run_mac(handle, pid, input, key, iv, running);
    if (!finish(outcome, format, mac_length, mac_size)) return false;
    // The MAC leaves the local block only after success, so `mac` is untouched on failure.
    std::copy(running.bytes.begin(), running.bytes.end(), mac.begin());
    return true;
}

bool compute_mac3(platform::Handle handle, std::uint32_t pid, Bytes input, Bytes key1, Bytes key2, Bytes key3,
                  Bytes iv, MutableBytes mac, std::uint32_t* mac_length) {
    constexpr const char* format = "Compute MAC3 error. Driver error code: 0x%x";
    if (iv.size() != mac_size || mac.size() < mac_size) return finish(refused_parameter(), format, nullptr, 0);
    // Both final DES steps use this zero IV, whatever the caller's `iv` is.
    static constexpr std::uint8_t zero_iv[mac_size] = {};
    Block v, decrypted, result;
    CryptoOutcome outcome = run_mac(handle, pid, input, key1, iv, v);
    // Each step runs only if the one before succeeded, so `outcome` ends as the first failure or
    // the last success.
    if (outcome.ok()) outcome = run_cipher(handle, pid, {crypto_des_decrypt, v.bytes, key2, zero_iv, 0}, decrypted.bytes);
    if (outcome.ok())
        outcome = run_cipher(handle, pid, {crypto_des_encrypt, decrypted.bytes, key3, zero_iv, 0}, result.bytes);
    if (!finish(outcome, format, mac_length, mac_size)) return false;
    std::copy(result.bytes.begin(), result.bytes.end(), mac.begin());
    return true;
}

// Either pointer may be null; the values are those finish last stored, from any token-family call.
void token_crypto_status(std::uint32_t* windows_error, std::uint32_t* driver_status) {
    if (windows_error) *windows_error = driver_state().token_windows_error;
    if (driver_status) *driver_status = driver_state().token_driver_status;
}

}  // namespace dvx::driver
