// Encryption with the driver's application key. Which form the driver offers depends on its
// generation and the edition (a generation the driver could not tell fails the call: data
// encrypted under a guessed key would be unreadable later):
//   - a newer driver (get_user_id answers): the driver's block cipher with its predefined
//     application key;
//   - an older driver on "Bastion" or "Roamer": DES with the driver's data key 39;
//   - an older driver elsewhere: extended DES (CBC, zero initial value) under the application
//     key of the key information.
// A failure never leaves usable output: the output is zeroed and a non-zero code returned, so
// that no caller stores data that was meant to be encrypted.
#include "driver/crypto/app_key_crypto.h"

#include <algorithm>
#include <array>

#include "diag/error_text.h"
#include "diag/log.h"
#include "driver/transport/channel.h"
#include "driver/exports/crypto_exports.h"
#include "driver/crypto/crypto_services.h"
#include "driver/crypto/data_key.h"
#include "driver/queries/edition.h"
#include "driver/queries/generation.h"
#include "driver/transport/driver_state.h"
#include "driver/transport/low_level.h"
#include "driver/transport/request_block.h"
#include "driver/queries/tag_queries.h"
#include "platform/types.h"
#include "util/wipe.h"

namespace dvx::driver {

namespace {

// The driver's predefined application key: key number, algorithm and the two directions.
constexpr std::uint32_t app_key_number = 3;
constexpr std::uint32_t app_key_algorithm = 4;
constexpr std::uint32_t app_key_encrypt = 2;
constexpr std::uint32_t app_key_decrypt = 3;

constexpr std::uint32_t cbc_mode = 1;
constexpr std::uint32_t failed = 0xFFFFFFFF;

struct Job {
    bool encrypt;
    const std::uint8_t* data;
    std::uint32_t size;
    std::uint8_t* out;
    std::uint32_t out_size;
};

std::uint32_t check_sizes(const Job& job) {
    if (job.size % 8 != 0) {
        diag::log_line(job.encrypt ? "Data size has to be multiple of 8."
                                   : "Encrypted data size has to be multiple of 8.");
        diag::set_error_text_with_code(platform::error_invalid_parameter, "Data size: %lu.", job.size);
        return platform::error_invalid_parameter;
    }
    if (job.out_size < job.size || (job.size != 0 && (!job.data || !job.out))) {
        diag::log_line(job.encrypt ? "Not enough memory to store encrypted data. %lu bytes required. %lu bytes available."
                                   : "Not enough memory to store decrypted data. %lu bytes required. %lu bytes available.",
                       job.size, job.out ? job.out_size : 0u);
        diag::set_error_text_with_code(platform::error_not_enough_memory, "Output buffer too small.");
        return platform::error_not_enough_memory;
    }
    return 0;
}

std::uint32_t with_predefined_key(const Job& job) {
    std::uint32_t produced = 0;
    const std::uint32_t result = driver::bc_cipher_predefined_key(
        job.data, job.size, app_key_number, app_key_algorithm, job.encrypt ? app_key_encrypt : app_key_decrypt,
        job.out, &produced, nullptr, 0);
    if (result != 0) return result;
    if (produced != job.size) {
        diag::set_error_text("The driver produced %lu bytes for %lu bytes of input.", produced, job.size);
        return driver::status_invalid_data;
    }
    return 0;
}

std::uint32_t with_data_key(const Job& job) {
    driver::DeviceHandle device;
    if (!device.open()) {
        // Without the driver nothing is encrypted, and nothing must pass for encrypted.
        diag::set_error_text_with_code(device.open_error(), "Security device driver is not installed properly.");
        return device.open_error() ? device.open_error() : failed;
    }
    std::uint32_t pid = 0;
    if (!driver::request_security_pid(device.get(), &pid)) {
        diag::log_line("%s", diag::error_text());
        return failed;
    }
    const std::uint32_t blocks = job.size / 8;
    std::uint32_t status = 0;
    const driver::Bytes input(job.data, job.size);
    const driver::MutableBytes output(job.out, job.size);
    const bool ok = job.encrypt ? driver::encrypt_with_data_key(device.get(), pid, input, output, blocks, 0,
                                                                driver::data_key_number, &status)
                                : driver::decrypt_with_data_key(device.get(), pid, input, output, blocks, 0,
                                                                driver::data_key_number, &status);
    driver::release_security_pid(device.get(), pid);
    if (ok) return 0;
    diag::log_line("%s", diag::error_text());
    diag::log_line("Number of block: %lu", blocks);
    return status != 0 ? status : failed;
}

std::uint32_t with_extended_des(const Job& job) {
    util::SecretArray<std::uint8_t, driver::key_information_item_size> application_key;
    const auto& key = application_key.bytes;
    const std::uint32_t verifier = driver::dvx_get_logon_verifier(nullptr, nullptr, application_key.bytes.data());
    if (verifier != 0) {
        if (!job.encrypt) diag::log_line("Get logon verifier failed (status = %lu). %S", verifier, diag::error_text());
        return verifier;
    }
    driver::RegisteredHandle handle;
    if (!handle.open()) return failed;
    static constexpr std::uint8_t zero_iv[8] = {};
    const driver::Bytes input(job.data, job.size);
    const driver::MutableBytes output(job.out, job.size);
    bool ok = false;
    if (job.encrypt) {
        diag::debug_line("Encrypt data using extended DES (size: %lu)", job.size);
        ok = driver::extended_des_encrypt(handle.get(), handle.process_id(), input, key, zero_iv, cbc_mode, output);
        if (ok) diag::debug_line("After encryption.");
    } else {
        diag::debug_line("Decrypt data using extended DES");
        ok = driver::extended_des_decrypt(handle.get(), handle.process_id(), input, key, zero_iv, cbc_mode, output);
    }
    if (ok) return 0;
    if (driver::last_windows_error() != 0) return driver::last_windows_error();
    return driver::last_driver_status() != 0 ? driver::last_driver_status() : failed;
}

std::uint32_t run(const Job& job) {
    std::uint32_t result = check_sizes(job);
    if (result == 0 && job.size != 0) {
        std::uint32_t unknown = 0;
        switch (driver_generation(&unknown)) {
            case DriverGeneration::newer: result = with_predefined_key(job); break;
            case DriverGeneration::older:
                result = is_driver_token_edition(current_edition()) ? with_data_key(job) : with_extended_des(job);
                break;
            case DriverGeneration::unknown: result = unknown != 0 ? unknown : failed; break;
        }
    }
    if (result != 0) {
        if (job.out && job.out_size) util::secure_wipe(job.out, job.out_size);
        diag::log_line(job.encrypt ? "Encryption using application key failed. %s"
                                   : "Decryption using application key failed. %s",
                       diag::error_text());
    }
    return result;
}

}  // namespace

std::uint32_t encrypt_with_application_key(const std::uint8_t* data, std::uint32_t size, std::uint8_t* out,
                                           std::uint32_t out_size) {
    return run({true, data, size, out, out_size});
}

std::uint32_t decrypt_with_application_key(const std::uint8_t* data, std::uint32_t size, std::uint8_t* out,
                                           std::uint32_t out_size) {
    return run({false, data, size, out, out_size});
}

}  // namespace dvx::driver
