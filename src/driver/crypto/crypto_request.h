// The crypto operation envelope shared by both families of crypto wrappers: one request, with
// the result copied out of a temporary buffer only when the driver succeeded (the envelope's
// status 0, and its sub function's status 0 or left untouched).
#pragma once
#include <cstdint>
#include <span>

#include "driver/transport/channel.h"
#include "driver/crypto/crypto_services.h"

namespace dvx::driver {

// The outcome of one crypto operation (or of the composite that stopped at a failed one). The
// operation succeeded only when the envelope's status is 0 and the sub function's status is 0 or
// was not written (left at its preset 0xFFFFFFFF).
struct CryptoOutcome {
    SendResult send{};
    std::uint32_t sub_function = 0;   // the sub function of the last request sent
    std::uint32_t sub_status = 0;     // its status when the envelope's is 0; 0 when left at the preset
    bool refused = false;             // nothing sent: no memory, or arguments that do not fit
    std::uint32_t refused_error = 0;  // the Windows error of the refusal
    bool ok() const { return !refused && send.ok() && sub_status == 0; }
    // A failure of the sub function alone (the envelope's status is 0).
    bool sub_function_failed() const { return !refused && send.ok() && sub_status != 0; }
    std::uint32_t windows_error() const { return refused ? refused_error : send.windows_error; }
    // The driver status the operation reports: the envelope's, else its sub function's.
    std::uint32_t status() const { return send.status != 0 ? send.status : sub_status; }
    // The Windows error when there is one, else the driver status.
    std::uint32_t code() const { return refused ? refused_error : send.sent ? status() : send.windows_error; }
};

struct CipherRequest {
    std::uint32_t sub_function;
    Bytes input;
    Bytes key;
    Bytes iv;
    std::uint32_t mode;
};

CryptoOutcome run_cipher(platform::Handle handle, std::uint32_t pid, const CipherRequest& request, MutableBytes output);
CryptoOutcome run_random(platform::Handle handle, std::uint32_t pid, MutableBytes output);
// The four extended DES encryptions of OWF128; `output` is written only when all succeeded.
CryptoOutcome run_owf128(platform::Handle handle, std::uint32_t pid, Owf128Input input, Owf128Output output);

}  // namespace dvx::driver
