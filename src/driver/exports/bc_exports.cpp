// Block-cipher and hash services of the driver.
#include "diag/log.h"
#include "driver/exports/crypto_exports.h"
#include "driver/exports/export_session.h"
#include "driver/transport/layouts/block_cipher.h"
#include "platform/device.h"

namespace dvx::driver {

namespace {

namespace at = bc_layout;

// Sends two requests in one bc context: set key, then cipher. With selector key_from_caller the
// caller's key bytes go along; any other selector names a driver key and no key bytes are passed.
std::uint32_t block_cipher(const std::uint8_t* input, std::uint32_t input_length, std::uint32_t selector,
                           const std::uint8_t* key, std::uint32_t key_length, std::uint32_t algorithm,
                           std::uint32_t direction, std::uint8_t* output, std::uint32_t* output_length,
                           const std::uint8_t* iv, std::uint32_t iv_length) {
    ExportSession session;
    return in_context(session, ContextKind::bc, [&](std::uint32_t context) {
        {
            const bool from_caller = selector == key_from_caller;
            const platform::BufferAddress key_address(from_caller ? key : nullptr, from_caller ? key_length : 0);
            qrvsec_req block;
            block.prepare(QRVSEC_BC_SET_KEY, preset_direct);
            block.set_u32(at::context, context);
            block.set_u32(at::set_key::algorithm, algorithm);
            block.set_u32(at::set_key::selector, selector);
            block.set_u32(at::set_key::key, key_address.address());
            block.set_u32(at::set_key::key_length, from_caller ? key_length : 0);
            // A failed set-key skips the cipher request, so output_length is not written in that
            // case.
            if (session.send(block, "DeviceIOControl for BC set key function failed.") != 0) return;
        }
        // The driver writes as many bytes as it reads: the output holds input_length bytes.
        const platform::BufferAddress in(input, input ? input_length : 0);
        const platform::BufferAddress out(out_span(output, input_length));
        const platform::BufferAddress iv_address(iv_length ? iv : nullptr, iv ? iv_length : 0);
        qrvsec_req block;
        block.prepare(QRVSEC_BC_CIPHER, preset_direct);
        block.set_u32(at::context, context);
        block.set_u32(at::cipher::direction, direction);
        block.set_u32(at::cipher::input, in.address());
        block.set_u32(at::cipher::output, out.address());
        // The length field goes out as the input length and comes back as the produced length,
        // read at the write-back below.
        block.set_u32(at::cipher::length, input_length);
        // The IV address field is 0 whenever iv_length is 0, whatever `iv` points to.
        block.set_u32(at::cipher::iv, iv_length ? iv_address.address() : 0);
        block.set_u32(at::cipher::iv_length, iv_length);
        session.send(block, "DeviceIOControl for BC Cipher function failed.");
        // Written back after the cipher send whatever its status.
        write_back(output_length, block.u32(at::cipher::length));
    });
}

}  // namespace

std::uint32_t bc_cipher(const std::uint8_t* input, std::uint32_t input_length, const std::uint8_t* key,
                        std::uint32_t key_length, std::uint32_t algorithm, std::uint32_t direction,
                        std::uint8_t* output, std::uint32_t* output_length, const std::uint8_t* iv,
                        std::uint32_t iv_length) {
    // The caller's key: selector key_from_caller together with the key bytes.
    return block_cipher(input, input_length, key_from_caller, key, key_length, algorithm, direction, output,
                        output_length, iv, iv_length);
}

// Empty input returns 0 at once without opening a session, and output_length is set to 0.
std::uint32_t bc_cipher_predefined_key(const std::uint8_t* input, std::uint32_t input_length, std::uint32_t key_number,
                                       std::uint32_t algorithm, std::uint32_t direction, std::uint8_t* output,
                                       std::uint32_t* output_length, const std::uint8_t* iv, std::uint32_t iv_length) {
    if (input_length == 0) {
        diag::debug_line("Encrypted data is empty. There is nothing to decrypt.");
        write_back(output_length, 0);
        return 0;
    }
    return block_cipher(input, input_length, key_number, nullptr, 0, algorithm, direction, output, output_length, iv,
                        iv_length);
}

// One request and no driver context: a session that failed to open returns its result before
// anything is sent.
std::uint32_t calculate_hash(std::uint32_t hash_type, const std::uint8_t* input, std::uint32_t input_length,
                             std::uint8_t* output, std::uint32_t* output_length) {
    ExportSession session;
    if (!session.opened()) return session.result();
    // The same capacity sizes the output buffer and goes into the in/out length field; with a null
    // output_length it is 0.
    const std::uint32_t capacity = capacity_of(output_length);
    const platform::BufferAddress in(input, input ? input_length : 0);
    const platform::BufferAddress out(out_span(output, capacity));
    qrvsec_req block;
    block.prepare(QRVSEC_CALCULATE_HASH, preset_direct);
    block.set_u32(hash_layout::hash_type, hash_type);
    block.set_u32(hash_layout::input, in.address());
    block.set_u32(hash_layout::input_length, input_length);
    block.set_u32(hash_layout::output, out.address());
    block.set_u32(hash_layout::output_length, capacity);
    session.send(block, "DeviceIOControl for Calculate Hash failed.");
    // The driver's length, produced or needed, is written back even when the send failed.
    write_back(output_length, block.u32(hash_layout::output_length));
    return session.result();
}

}  // namespace dvx::driver
