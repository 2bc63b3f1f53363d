// Randomness the harnesses can replay: every OpenSSL random byte of the process (the simulated
// driver's random numbers and keys, the simulated card's challenges, salts) comes from one
// counter-based stream that each input restarts. An input then runs the same way every time, a
// crash reproduces from its file alone, and a seed generator can know the challenge a flow gets.
#pragma once
#include <openssl/rand.h>

#include <cstdint>

namespace fuzz {

namespace detail {

inline std::uint64_t& random_state() {
    static std::uint64_t state = 0;
    return state;
}

// splitmix64: a fixed, well-mixed sequence from a counter.
inline std::uint8_t next_random_byte() {
    std::uint64_t z = (random_state() += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<std::uint8_t>(z ^ (z >> 31));
}

inline int replayable_bytes(unsigned char* out, int size) {
    for (int i = 0; i < size; ++i) out[i] = next_random_byte();
    return 1;
}
inline int replayable_status() { return 1; }

}  // namespace detail

// Installs the stream as OpenSSL's random method (once per process).
inline void use_replayable_random() {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    static const RAND_METHOD method = {nullptr, detail::replayable_bytes, nullptr, nullptr, detail::replayable_bytes,
                                       detail::replayable_status};
    RAND_set_rand_method(&method);
#pragma GCC diagnostic pop
}

// The start of an input: the stream from its beginning.
inline void restart_random() { detail::random_state() = 0; }

}  // namespace fuzz
