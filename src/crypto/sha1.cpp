// SHA-1 with the 80 steps unrolled at compile time and the message schedule kept in a 16-word
// ring, so every index is a constant.
#include "crypto/sha1.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "util/bytes.h"
#include "util/wipe.h"

namespace dvx::crypto {
namespace {

inline std::uint32_t choose(std::uint32_t b, std::uint32_t c, std::uint32_t d) { return d ^ (b & (c ^ d)); }
inline std::uint32_t parity(std::uint32_t b, std::uint32_t c, std::uint32_t d) { return b ^ c ^ d; }
// The two terms have no bit in common, so adding them equals OR-ing them, and an addition lets
// the compiler fold each term into the sum separately.
inline std::uint32_t majority(std::uint32_t b, std::uint32_t c, std::uint32_t d) { return (b & c) + (d & (b ^ c)); }

// Message word I: read from the block for the first 16 steps, then expanded in place.
template <int I>
inline std::uint32_t message_word(std::uint32_t (&w)[16], const std::uint8_t* block) {
    if constexpr (I < 16) {
        w[I] = util::load_be32(block + std::ptrdiff_t{4} * I);
    } else {
        w[I & 15] = std::rotl(w[(I + 13) & 15] ^ w[(I + 8) & 15] ^ w[(I + 2) & 15] ^ w[I & 15], 1);
    }
    return w[I & 15];
}

template <int I>
inline void step(std::uint32_t a, std::uint32_t& b, std::uint32_t c, std::uint32_t d, std::uint32_t& e,
                 std::uint32_t (&w)[16], const std::uint8_t* block) {
    // a is the value the previous step produced: add it last, the other terms are ready earlier.
    if constexpr (I < 20) {
        e += message_word<I>(w, block) + 0x5A827999u;
        e += choose(b, c, d);
    } else if constexpr (I < 40) {
        e += message_word<I>(w, block) + 0x6ED9EBA1u;
        e += parity(b, c, d);
    } else if constexpr (I < 60) {
        e += message_word<I>(w, block) + 0x8F1BBCDCu;
        e += majority(b, c, d);
    } else {
        e += message_word<I>(w, block) + 0xCA62C1D6u;
        e += parity(b, c, d);
    }
    e += std::rotl(a, 5);
    b = std::rotl(b, 30);
}

// Five steps rotate the roles of the working variables back to where they started.
template <int I>
inline void five_steps(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c, std::uint32_t& d, std::uint32_t& e,
                       std::uint32_t (&w)[16], const std::uint8_t* block) {
    step<I>(a, b, c, d, e, w, block);
    step<I + 1>(e, a, b, c, d, w, block);
    step<I + 2>(d, e, a, b, c, w, block);
    step<I + 3>(c, d, e, a, b, w, block);
    step<I + 4>(b, c, d, e, a, w, block);
}

template <int... G>
inline void all_steps(std::integer_sequence<int, G...>, std::uint32_t& a, std::uint32_t& b, std::uint32_t& c,
                      std::uint32_t& d, std::uint32_t& e, std::uint32_t (&w)[16], const std::uint8_t* block) {
    (five_steps<5 * G>(a, b, c, d, e, w, block), ...);
}

void compress(std::array<std::uint32_t, 5>& state, const std::uint8_t* blocks, std::size_t count) noexcept {
    std::uint32_t w[16];
    for (std::size_t n = 0; n < count; ++n, blocks += sha1::block_size) {
        std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
        all_steps(std::make_integer_sequence<int, 16>{}, a, b, c, d, e, w, blocks);
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
    }
    util::secure_wipe(w, sizeof w);
}

}  // namespace

sha1::~sha1() { wipe(); }

void sha1::wipe() noexcept {
    util::secure_wipe(state_.data(), sizeof state_);
    util::secure_wipe(buffer_.data(), buffer_.size());
    buffered_ = 0;
    total_bytes_ = 0;
}

void sha1::init() noexcept {
    state_ = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
    buffered_ = 0;
    total_bytes_ = 0;
}

void sha1::update(std::span<const std::uint8_t> data) noexcept {
    total_bytes_ += data.size();
    const std::uint8_t* p = data.data();
    std::size_t left = data.size();
    if (buffered_ > 0) {
        const std::size_t take = std::min(left, block_size - buffered_);
        std::copy_n(p, take, buffer_.data() + buffered_);
        buffered_ += take;
        p += take;
        left -= take;
        if (buffered_ < block_size) return;
        compress(state_, buffer_.data(), 1);
        buffered_ = 0;
    }
    const std::size_t whole = left / block_size;
    compress(state_, p, whole);
    p += whole * block_size;
    left -= whole * block_size;
    std::copy_n(p, left, buffer_.data());
    buffered_ = left;
}

void sha1::final(std::span<std::uint8_t, digest_size> out) noexcept {
    const std::uint64_t bit_length = total_bytes_ * 8;
    // Padding: the byte 0x80, zeros up to 56 bytes into a block, the 64-bit big-endian length.
    buffer_[buffered_++] = 0x80;
    if (buffered_ > block_size - 8) {
        std::fill(buffer_.begin() + static_cast<std::ptrdiff_t>(buffered_), buffer_.end(), 0);
        compress(state_, buffer_.data(), 1);
        buffered_ = 0;
    }
    std::fill(buffer_.begin() + static_cast<std::ptrdiff_t>(buffered_), buffer_.end() - 8, 0);
    util::store_be32(buffer_.data() + 56, static_cast<std::uint32_t>(bit_length >> 32));
    util::store_be32(buffer_.data() + 60, static_cast<std::uint32_t>(bit_length));
    compress(state_, buffer_.data(), 1);
    for (std::size_t i = 0; i < state_.size(); ++i) util::store_be32(out.data() + 4 * i, state_[i]);
    wipe();
    init();
}

sha1::digest sha1::final() noexcept {
    digest out{};
    final(out);
    return out;
}

sha1::digest sha1_digest(std::span<const std::uint8_t> data) noexcept {
    sha1 h;
    h.update(data);
    return h.final();
}

}  // namespace dvx::crypto
