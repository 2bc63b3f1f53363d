// The crypto operation envelope shared by both families of crypto wrappers: one request, with
// the result copied out of a temporary buffer only when the driver succeeded.
#pragma once
#include <cstdint>
#include <span>

#include "driver/transport/channel.h"
#include "driver/crypto/crypto_services.h"

namespace dvx::driver {

// The outcome of one crypto operation (or of the composite that stopped at a failed one).
struct CryptoOutcome {
    SendResult send{};
    bool refused = false;             // nothing sent: no memory, or arguments that do not fit
    std::uint32_t refused_error = 0;  // the Windows error of the refusal
    bool ok() const { return !refused && send.ok(); }
    std::uint32_t windows_error() const { return refused ? refused_error : send.windows_error; }
    // The Windows error when there is one, else the driver status.
    std::uint32_t code() const { return refused ? refused_error : send.code(); }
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
