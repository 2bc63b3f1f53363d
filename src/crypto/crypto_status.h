// Result of the software cipher and MAC routines: ok or the reason the call was refused. A
// refused call writes nothing to its output.
#pragma once

namespace dvx::crypto {

enum class crypto_status {
    ok = 0,
    unknown_mode,         // a mode selector the routine does not implement
    bad_key_length,       // the key span is not of a length the mode accepts
    bad_iv_length,        // the initial vector is not one 8-byte block
    bad_data_length,      // the input is not a whole number of blocks, or shorter than asked
    output_too_small,     // the output span cannot hold the result
    overlapping_buffers,  // input and output overlap without being the same buffer
};

const char* to_string(crypto_status status) noexcept;

}  // namespace dvx::crypto
