// READ BINARY and UPDATE BINARY in 128-byte commands, for files longer than one frame.
#pragma once
#include <cstdint>
#include <span>

#include "platform/types.h"

namespace dvx::token {

inline constexpr std::uint32_t chunk_size = 128;

// Reads `total` bytes from offset P1 x 256 + P2. Each chunk lands in `buffer` at its file
// offset; in: *length is the capacity (at most buffer.size() is used), out: the end offset of
// the data read (the capacity when a chunk did not fit).
bool read_binary_chunked(platform::Handle handle, std::uint32_t reader_id, std::uint8_t p1, std::uint8_t p2,
                         std::uint32_t total, std::span<std::uint8_t> buffer, std::uint32_t* length);
// Writes the first `total` bytes of `data` from offset P1 x 256 + P2; `data` must hold them.
bool update_binary_chunked(platform::Handle handle, std::uint32_t reader_id, std::uint8_t p1, std::uint8_t p2,
                           std::uint32_t total, std::span<const std::uint8_t> data);

// The pieces of a chunked transfer: `total` split into full chunks and a remainder, each with
// its file offset. Calls fn(offset, length) until it returns false.
template <class Fn>
bool for_each_chunk(std::uint32_t start, std::uint32_t total, std::uint32_t piece, Fn&& fn) {
    const std::uint32_t full = total / piece, remainder = total % piece;
    std::uint32_t offset = start;
    for (std::uint32_t i = 0; i < full; ++i, offset += piece)
        if (!fn(offset, piece)) return false;
    return remainder == 0 || fn(offset, remainder);
}

}  // namespace dvx::token
