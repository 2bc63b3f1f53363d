// One crypto operation request, and OWF128 composed of them.
#include "driver/crypto/crypto_request.h"

#include <algorithm>
#include <array>

#include "driver/crypto/owf_keys.h"
#include "driver/transport/layouts/crypto_operation.h"
#include "driver/transport/request_block.h"
#include "platform/com_memory.h"
#include "platform/device.h"
#include "platform/types.h"
#include "util/wipe.h"

namespace dvx::driver {

namespace {

namespace at = crypto_operation_layout;

// An outcome for a request that was never sent: ok() is false, and windows_error() and code() both
// give error.
CryptoOutcome refused(std::uint32_t error) {
    CryptoOutcome outcome;
    outcome.refused = true;
    outcome.refused_error = error;
    return outcome;
}

// A temporary driver output buffer in COM task memory, zeroed when it is allocated (a driver
// that answers without writing it must not hand out what the memory held before), wiped and
// freed on every path.
class TemporaryBuffer {
public:
    // A failed allocation leaves data_ null; every caller checks valid() before it uses span().
    explicit TemporaryBuffer(std::size_t size)
        : data_(static_cast<std::uint8_t*>(platform::task_mem_alloc(size))), size_(size) {
        if (data_) std::fill_n(data_, size_, std::uint8_t{0});
    }
    ~TemporaryBuffer() {
        if (!data_) return;
        util::secure_wipe(data_, size_);
        platform::task_mem_free(data_);
    }
    TemporaryBuffer(const TemporaryBuffer&) = delete;
    TemporaryBuffer& operator=(const TemporaryBuffer&) = delete;
    bool valid() const { return data_ != nullptr; }
    std::span<std::uint8_t> span() { return {data_, size_}; }

private:
    std::uint8_t* data_;
    std::size_t size_;
};

// The request block's length fields are 32-bit, so larger sizes are refused rather than truncated.
bool fits_u32(std::size_t n) { return n <= 0xFFFFFFFFu; }

// Sends the envelope; when the driver took it without a status, a sub-function status it wrote
// decides too (a sub function that failed wrote no output). A driver that reports its result in
// the envelope's status alone leaves the sub-function status at its preset: that is no report,
// and the envelope's status stands.
void send_envelope(platform::Handle handle, qrvsec_req& block, CryptoOutcome& outcome) {
    // Recorded before sending, so that a failed outcome still names the sub function it was for.
    outcome.sub_function = block.u32(at::sub_function);
    outcome.send = send_direct(handle, block, false);
    if (!outcome.send.ok()) return;
    const std::uint32_t sub_status = block.u32(at::sub_status);
    // The field was preset before the send; reading back the preset 0xFFFFFFFF means the driver
    // did not write it and becomes 0. Any other value, a failure code included, is kept.
    outcome.sub_status = sub_status == preset_direct ? 0 : sub_status;
}

}  // namespace

CryptoOutcome run_cipher(platform::Handle handle, std::uint32_t pid, const CipherRequest& request,
                         MutableBytes output) {
    const Bytes input = request.input;
    // output may be longer than the input; only its first input.size() bytes are ever written.
    if (output.size() < input.size() || !fits_u32(input.size()) || !fits_u32(request.key.size()) ||
        !fits_u32(request.iv.size()))
        return refused(platform::error_invalid_parameter);
    // The driver writes into this temporary buffer, never into the caller's output, so output is
    // untouched when the operation fails.
    TemporaryBuffer temporary(input.size());
    if (!temporary.valid()) return refused(platform::error_not_enough_memory);

    CryptoOutcome outcome;
    {
        const platform::BufferAddress key(request.key.data(), request.key.size());
        const platform::BufferAddress iv(request.iv.data(), request.iv.size());
        const platform::BufferAddress in(input.data(), input.size());
        const platform::BufferAddress out(temporary.span());
        qrvsec_req block;
        block.prepare(QRVSEC_CRYPTO_OPERATION, preset_direct);
        block.set_u32(at::process_id, pid);
        block.set_u32(at::sub_function, request.sub_function);
        // Preset, so send_envelope can tell a status the driver wrote from one it left alone.
        block.set_u32(at::sub_status, preset_direct);
        block.set_u32(at::key_length, static_cast<std::uint32_t>(request.key.size()));
        block.set_u32(at::key, key.address());
        block.set_u32(at::iv_length, static_cast<std::uint32_t>(request.iv.size()));
        block.set_u32(at::iv, iv.address());
        block.set_u32(at::mode, request.mode);
        block.set_u32(at::input_length, static_cast<std::uint32_t>(input.size()));
        block.set_u32(at::input, in.address());
        // A cipher here keeps the size: the output length sent is the input length.
        block.set_u32(at::output_length, static_cast<std::uint32_t>(input.size()));
        block.set_u32(at::output, out.address());
        send_envelope(handle, block, outcome);
    }
    // Copies exactly input.size() bytes to the start of output, and only on success.
    if (outcome.ok()) std::copy(temporary.span().begin(), temporary.span().end(), output.begin());
    return outcome;
}

CryptoOutcome run_random(platform::Handle handle, std::uint32_t pid, MutableBytes output) {
    if (!fits_u32(output.size())) return refused(platform::error_invalid_parameter);
    TemporaryBuffer temporary(output.size());
    if (!temporary.valid()) return refused(platform::error_not_enough_memory);
    CryptoOutcome outcome;
    {
        const platform::BufferAddress out(temporary.span());
        qrvsec_req block;
        block.prepare(QRVSEC_CRYPTO_OPERATION, preset_direct);
        block.set_u32(at::process_id, pid);
        block.set_u32(at::sub_function, crypto_random);
        block.set_u32(at::sub_status, preset_direct);
        block.set_u32(at::random_length, static_cast<std::uint32_t>(output.size()));
        block.set_u32(at::random_output, out.address());
        send_envelope(handle, block, outcome);
    }
    if (outcome.ok()) std::copy(temporary.span().begin(), temporary.span().end(), output.begin());
    return outcome;
}

// The result is four extended DES encryptions, each in mode 0 with a zero IV, under the OWF keys
// 0, 1, 3 and 2, in that order.
CryptoOutcome run_owf128(platform::Handle handle, std::uint32_t pid, Owf128Input input, Owf128Output output) {
    static constexpr std::uint8_t zero_iv[8] = {};
    // Working values, wiped on every path: they derive from a password.
    struct Work {
        std::array<std::uint8_t, 8> o1{}, o2{}, p1{}, p2{};
        std::array<std::uint8_t, 16> m{}, w{};
        Key16 key{};
        // The whole struct is wiped, the last key loaded included.
        ~Work() { util::secure_wipe(this, sizeof *this); }
    } work;

    // Each key is loaded into work.key rather than a local, so that the destructor wipes it with
    // the other values.
    auto encrypt = [&](Bytes in, int key_index, std::span<std::uint8_t> out) {
        work.key = owf_key(key_index);
        const CipherRequest request{crypto_extended_des_encrypt, in, work.key, zero_iv, 0};
        return run_cipher(handle, pid, request, out);
    };

    // The first 8 input bytes under key 0 give o1 and the last 8 under key 1 give o2. An early
    // return leaves output unwritten.
    CryptoOutcome outcome = encrypt(input.first<8>(), 0, work.o1);
    if (!outcome.ok()) return outcome;
    outcome = encrypt(input.last<8>(), 1, work.o2);
    if (!outcome.ok()) return outcome;

    // m is o1[4..7], then o2[0..7], then o1[0..3]: 16 bytes.
    std::copy_n(work.o1.begin() + 4, 4, work.m.begin());
    std::copy_n(work.o2.begin(), 8, work.m.begin() + 4);
    std::copy_n(work.o1.begin(), 4, work.m.begin() + 12);

    // The first half of m under key 3 gives p1, the second half under key 2 gives p2.
    outcome = encrypt(Bytes(work.m).first(8), 3, work.p1);
    if (!outcome.ok()) return outcome;
    outcome = encrypt(Bytes(work.m).last(8), 2, work.p2);
    if (!outcome.ok()) return outcome;

    // w is (p1 followed by p2) XOR m, byte by byte.
    for (std::size_t i = 0; i < 8; ++i) {
        work.w[i] = work.p1[i] ^ work.m[i];
        work.w[8 + i] = work.p2[i] ^ work.m[8 + i];
    }
    // The output is w rotated by four bytes: w[12..15] first, then w[0..11].
    std::copy_n(work.w.begin() + 12, 4, output.begin());
    std::copy_n(work.w.begin(), 12, output.begin() + 4);
    return outcome;
}

}  // namespace dvx::driver
