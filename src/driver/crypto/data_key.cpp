// AES or DES with the driver's data key.
#include "driver/crypto/data_key.h"

#include <array>

#include "diag/error_text.h"
#include "diag/log.h"
#include "driver/transport/channel.h"
#include "driver/transport/layouts/data_key.h"
#include "driver/transport/low_level.h"
#include "platform/device.h"
#include "util/byte_cursor.h"

namespace dvx::driver {

namespace {

namespace at = data_key_layout;

// Bits OR'd into the operation word beside the variant code; every variant code
// algorithm_from_bits yields (0, 4, 8, 16, 20, 24) is a multiple of 4, so these two low bits never
// collide with it.
constexpr std::uint32_t operation_decrypt = 1;
constexpr std::uint32_t operation_option = 2;

// Pairs one bit of the driver's supported-algorithm set with the DES variant code that goes into
// the operation word.
struct DesVariant {
    std::uint32_t bit;
    std::uint32_t code;
};
// Scanned in this order, so the highest DES bit set wins: bits 0x0C match 0x08 first and give code
// 16.
constexpr DesVariant des_variants[] = {{0x20, 24}, {0x10, 20}, {0x08, 16}, {0x04, 8}, {0x02, 4}, {0x01, 0}};

// Checks sizes, asks the driver which cipher its data key uses, converts the block count for that
// cipher and sends one direct request; `status` is zeroed first, so any return before the send
// leaves it 0.
bool run_data_key(platform::Handle handle, Bytes input, MutableBytes output, std::uint32_t blocks,
                  std::uint32_t option, std::uint32_t key_number, std::uint32_t* status, bool decrypt) {
    if (status) *status = 0;
    // Comparing against size / 8 avoids multiplying blocks by 8: a 20-byte input holds 2 whole
    // blocks, so blocks = 3 is refused.
    if (blocks > input.size() / 8 || blocks > output.size() / 8) {
        diag::set_error_text_with_code(platform::error_invalid_parameter,
                                       "Data size does not match the number of blocks (%lu).", blocks);
        return false;
    }
    SupportedAlgorithm algorithm;
    if (!get_supported_algorithm(handle, &algorithm)) {
        diag::log_line("Get supported algorithm failed. %s\n", diag::error_text());
        return false;
    }
    // A driver that names no usable cipher fails here without any error text being set.
    if (algorithm.cipher == DataKeyCipher::none) return false;
    std::uint32_t count = blocks;
    // The driver counts AES blocks of 16 bytes, so the 8-byte count is halved: blocks 6 gives
    // count 3 over the same 48 bytes; an odd count cannot be split.
    if (algorithm.cipher == DataKeyCipher::aes) {
        if (blocks % 2 != 0) {
            diag::set_error_text("AES encryption requires data size to be multiple of 16 bytes.");
            return false;
        }
        count = blocks / 2;
    }
    const std::size_t bytes = static_cast<std::size_t>(blocks) * 8;
    // Example: DES variant 16, decrypting, with a nonzero option gives 16 | 1 | 2 = 19.
    const std::uint32_t operation =
        algorithm.variant | (decrypt ? operation_decrypt : 0) | (option != 0 ? operation_option : 0);

    const platform::BufferAddress in(input.data(), bytes);
    // Stays within `output` because the size check above bounds bytes by output.size().
    const platform::BufferAddress out(output.first(bytes));
    qrvsec_req block;
    const bool aes = algorithm.cipher == DataKeyCipher::aes;
    block.prepare(aes ? QRVSEC_AES_OPERATION : QRVSEC_DES_OPERATION, preset_direct);
    block.set_u32(at::input, in.address());
    block.set_u32(at::output, out.address());
    block.set_u32(at::blocks, count);
    block.set_u32(at::operation, operation);
    block.set_u32(at::key_number, key_number);
    block.set_u32(at::option, option);
    const SendResult sent = send_direct(handle, block, true);
    // Read even when the send failed, so the caller sees the driver's status either way.
    const std::uint32_t driver_status = block.qrvsec_status();
    if (status) *status = driver_status;
    if (sent.ok()) return true;
    // The AES path replaces the error text and carries the Windows error; the DES path only puts
    // its text in front of what is already there.
    if (aes)
        diag::set_error_text_with_code(sent.windows_error, "AES cryptography operation failed. return status = %d (0x%x)",
                                       driver_status, driver_status);
    else
        diag::add_error_text_front("DES cryptography operation failed. return status = %d (0x%x)", driver_status,
                                   driver_status);
    return false;
}

}  // namespace

// AES bits are tested before any DES bit, so they win when both are set; 0x100 gives variant 0,
// 0x40 variant 4, and no known bit leaves cipher none.
SupportedAlgorithm algorithm_from_bits(std::uint32_t bits) {
    if (bits & 0x100) return {DataKeyCipher::aes, 0};
    if (bits & 0x40) return {DataKeyCipher::aes, 4};
    for (const auto& variant : des_variants)
        if (bits & variant.bit) return {DataKeyCipher::des, variant.code};
    return {};
}

// `out` is cleared first, so a failed query leaves cipher none; of the 8 answer bytes only the
// first 4 are read, little-endian.
bool get_supported_algorithm(platform::Handle handle, SupportedAlgorithm* out) {
    *out = {};
    std::array<std::uint8_t, 8> answer{};
    std::uint32_t length = static_cast<std::uint32_t>(answer.size());
    std::uint32_t sub_status = 0;
    if (!low_level_command(handle, sub_supported_algorithms, &sub_status, 0, nullptr, &length, answer.data()))
        return false;
    // A driver that produced less than the bit set supports nothing we can name.
    if (length >= 4) *out = algorithm_from_bits(util::ByteReader(answer).le32());
    return true;
}

// `pid` is ignored; encrypt and decrypt differ only in the decrypt flag passed on.
bool encrypt_with_data_key(platform::Handle handle, std::uint32_t /*pid*/, Bytes input, MutableBytes output,
                           std::uint32_t blocks, std::uint32_t option, std::uint32_t key_number,
                           std::uint32_t* status) {
    return run_data_key(handle, input, output, blocks, option, key_number, status, false);
}

bool decrypt_with_data_key(platform::Handle handle, std::uint32_t /*pid*/, Bytes input, MutableBytes output,
                           std::uint32_t blocks, std::uint32_t option, std::uint32_t key_number,
                           std::uint32_t* status) {
    return run_data_key(handle, input, output, blocks, option, key_number, status, true);
}

}  // namespace dvx::driver
