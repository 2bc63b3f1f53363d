// SHA-1 (FIPS 180-4), incremental and one-shot. The context may hold secret input (the token's
// single sign-on records carry passwords), so it cannot be copied and is zero-filled after
// final() and when it goes out of scope.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace dvx::crypto {

class sha1 {
public:
    static constexpr std::size_t digest_size = 20;
    static constexpr std::size_t block_size = 64;
    using digest = std::array<std::uint8_t, digest_size>;

    sha1() noexcept { init(); }
    ~sha1();
    sha1(const sha1&) = delete;
    sha1& operator=(const sha1&) = delete;

    // Starts a new message.
    void init() noexcept;
    void update(std::span<const std::uint8_t> data) noexcept;
    // Writes the digest of everything given since init() and starts a new message.
    void final(std::span<std::uint8_t, digest_size> out) noexcept;
    digest final() noexcept;

private:
    void wipe() noexcept;

    std::array<std::uint32_t, 5> state_{};
    std::array<std::uint8_t, block_size> buffer_{};
    std::size_t buffered_ = 0;     // bytes waiting in buffer_
    std::uint64_t total_bytes_ = 0;  // message length so far
};

sha1::digest sha1_digest(std::span<const std::uint8_t> data) noexcept;

}  // namespace dvx::crypto
