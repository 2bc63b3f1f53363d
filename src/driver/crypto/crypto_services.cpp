// Crypto wrappers on a registered handle, and their convenience forms.
#include "driver/crypto/crypto_services.h"

#include <algorithm>

#include "diag/error_text.h"
#include "diag/log.h"
#include "driver/transport/channel.h"
#include "driver/crypto/crypto_request.h"
#include "driver/transport/driver_state.h"
#include "driver/transport/status_text.h"

namespace dvx::driver {

namespace {

// Every outcome updates the shared driver state: last_windows_error always, last_driver_status
// only when the request was sent, so a refusal or a failed send keeps the previous status. A
// failure of the sub function alone names it in hex with its status text; any other failure goes
// through set_failure_text with the Windows error.
bool finish(const CryptoOutcome& outcome, const char* what) {
    auto& state = driver_state();
    state.last_windows_error = outcome.windows_error();
    if (outcome.send.sent) state.last_driver_status = outcome.status();
    if (outcome.ok()) return true;
    if (outcome.sub_function_failed()) {
        diag::set_error_text("%s Sub function(0x%x) failed. %s", what, outcome.sub_function,
                             driver_status_text(outcome.sub_status));
        return false;
    }
    // After a failed send the status field still holds its preset, and its text is reported.
    set_failure_text(outcome.windows_error(), what,
                     driver_status_text(outcome.send.sent ? outcome.send.status : preset_direct));
    return false;
}

// Gives every cipher wrapper the same path: one request through run_cipher, then the shared
// bookkeeping and error text of finish.
bool cipher(platform::Handle handle, std::uint32_t pid, std::uint32_t sub_function, const char* what, Bytes input,
            Bytes key, Bytes iv, std::uint32_t mode, MutableBytes output) {
    const CipherRequest request{sub_function, input, key, iv, mode};
    return finish(run_cipher(handle, pid, request, output), what);
}

// Runs `operation(handle, pid)` on a registered handle of its own.
template <class Operation>
bool on_registered_handle(Operation operation) {
    RegisteredHandle handle;
    if (!handle.open()) return false;
    return operation(handle.get(), handle.process_id());
}

}  // namespace

// The forms that take a handle let a caller reuse one handle and pid over several operations; the
// forms below without one open a handle for each call.
bool des_encrypt(platform::Handle handle, std::uint32_t pid, Bytes input, Bytes key, Bytes iv, std::uint32_t mode,
                 MutableBytes output) {
    return cipher(handle, pid, crypto_des_encrypt, "DES encryption error.", input, key, iv, mode, output);
}

bool des_decrypt(platform::Handle handle, std::uint32_t pid, Bytes input, Bytes key, Bytes iv, std::uint32_t mode,
                 MutableBytes output) {
    return cipher(handle, pid, crypto_des_decrypt, "DES decryption error.", input, key, iv, mode, output);
}

bool extended_des_encrypt(platform::Handle handle, std::uint32_t pid, Bytes input, Bytes key, Bytes iv,
                          std::uint32_t mode, MutableBytes output) {
    return cipher(handle, pid, crypto_extended_des_encrypt, "Extended DES encryption error.", input, key, iv, mode,
                  output);
}

bool extended_des_decrypt(platform::Handle handle, std::uint32_t pid, Bytes input, Bytes key, Bytes iv,
                          std::uint32_t mode, MutableBytes output) {
    return cipher(handle, pid, crypto_extended_des_decrypt, "Extended DES decryption error.", input, key, iv, mode,
                  output);
}

bool generate_random(platform::Handle handle, std::uint32_t pid, MutableBytes output) {
    // The debug line is written only after a success.
    if (!finish(run_random(handle, pid, output), "Generate random error.")) return false;
    diag::debug_line("Random number is generated.");
    return true;
}

// On failure output may be left unwritten, since run_owf128 writes it only when all four
// encryptions succeeded.
bool owf128(platform::Handle handle, std::uint32_t pid, Owf128Input input, Owf128Output output) {
    return finish(run_owf128(handle, pid, input, output), "OWF128 error.");
}

bool des_encrypt(Bytes input, Bytes key, Bytes iv, std::uint32_t mode, MutableBytes output) {
    return on_registered_handle(
        [&](platform::Handle h, std::uint32_t pid) { return des_encrypt(h, pid, input, key, iv, mode, output); });
}

bool des_decrypt(Bytes input, Bytes key, Bytes iv, std::uint32_t mode, MutableBytes output) {
    return on_registered_handle(
        [&](platform::Handle h, std::uint32_t pid) { return des_decrypt(h, pid, input, key, iv, mode, output); });
}

bool extended_des_encrypt(Bytes input, Bytes key, Bytes iv, std::uint32_t mode, MutableBytes output) {
    return on_registered_handle([&](platform::Handle h, std::uint32_t pid) {
        return extended_des_encrypt(h, pid, input, key, iv, mode, output);
    });
}

bool extended_des_decrypt(Bytes input, Bytes key, Bytes iv, std::uint32_t mode, MutableBytes output) {
    return on_registered_handle([&](platform::Handle h, std::uint32_t pid) {
        return extended_des_decrypt(h, pid, input, key, iv, mode, output);
    });
}

bool generate_random(MutableBytes output) {
    return on_registered_handle([&](platform::Handle h, std::uint32_t pid) { return generate_random(h, pid, output); });
}

bool owf128(Owf128Input input, Owf128Output output) {
    return on_registered_handle(
        [&](platform::Handle h, std::uint32_t pid) { return owf128(h, pid, input, output); });
}

// All 16 bytes are zeroed first, so a failure leaves zeros and so do the bytes past length. A
// length over 16 is refused as an invalid parameter and recorded in the driver state, as finish
// would record it.
bool get_random(std::span<std::uint8_t, 16> out, std::uint32_t length) {
    std::fill(out.begin(), out.end(), std::uint8_t{0});
    if (length > out.size()) {
        driver_state().last_windows_error = platform::error_invalid_parameter;
        set_failure_text(platform::error_invalid_parameter, "Generate random error.", "");
        return false;
    }
    // Only the first length bytes are filled: with length 8, bytes 0 to 7 are random and bytes 8
    // to 15 stay zero.
    return generate_random(out.first(length));
}

}  // namespace dvx::driver
