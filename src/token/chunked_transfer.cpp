/*
 * Reads and writes a transparent file range larger than one command carries. It splits the range
 * that starts at offset P1P2 into pieces of at most chunk_size through for_each_chunk. Each piece
 * is sent with its own offset split into P1 (high byte) and P2 (low byte). Both directions copy
 * through a one-chunk secret array rather than handing the caller's buffer to the card commands.
 */
#include "token/chunked_transfer.h"

#include <algorithm>
#include <array>

#include "diag/error_text.h"
#include "token/card_commands.h"
#include "token/card_status.h"
#include "token/token_text.h"
#include "platform/types.h"
#include "util/wipe.h"

namespace dvx::token {

namespace {

// Only the low 16 bits of an offset reach P1 and P2.
std::uint8_t high(std::uint32_t offset) { return static_cast<std::uint8_t>(offset >> 8); }
std::uint8_t low(std::uint32_t offset) { return static_cast<std::uint8_t>(offset); }

}  // namespace

bool read_binary_chunked(platform::Handle handle, std::uint32_t reader_id, std::uint8_t p1, std::uint8_t p2,
                         std::uint32_t total, std::span<std::uint8_t> buffer, std::uint32_t* length) {
    // Capacity is the smaller of the caller's stated length and the buffer; for example, *length
    // 300 with a 256-byte buffer gives 256.
    const std::uint32_t capacity =
        static_cast<std::uint32_t>(std::min<std::size_t>(*length, buffer.size()));
    const std::uint32_t start = static_cast<std::uint32_t>(p1 << 8 | p2);
    std::uint32_t end = start;
    bool no_space = false;
    util::SecretArray<std::uint8_t, chunk_size> chunk;
    const bool ok = for_each_chunk(start, total, chunk_size, [&](std::uint32_t offset, std::uint32_t n) {
        const std::span<std::uint8_t> piece(chunk.bytes.data(), n);
        if (!read_binary(handle, reader_id, high(offset), low(offset), piece)) {
            append_error(0, "sc__readBinary__unlimited() error.");
            return false;
        }
        // The check follows the read, so the overflowing piece has already been read from the
        // card. The comparison uses the absolute file offset, the same index used into `buffer`.
        if (std::uint64_t{offset} + n > capacity) {
            diag::add_error_text_front(
                "Not enough space to store data from the smart card. Needed space: %lu bytes, available space: %lu "
                "bytes",
                offset + n, capacity);
            no_space = true;
            return false;
        }
        const std::span<std::uint8_t> target = buffer.subspan(offset, n);
        std::copy(piece.begin(), piece.end(), target.begin());
        end = offset + n;
        return true;
    });
    *length = no_space ? capacity : end;
    return ok;
}

bool update_binary_chunked(platform::Handle handle, std::uint32_t reader_id, std::uint8_t p1, std::uint8_t p2,
                           std::uint32_t total, std::span<const std::uint8_t> data) {
    // The length is checked before any command, so short data writes nothing and records an
    // invalid-parameter error.
    if (total > data.size()) {
        record_failure(platform::error_invalid_parameter, 0);
        append_error(0, "Update binary data to the smart card failed. %s", "");
        return false;
    }
    const std::uint32_t start = static_cast<std::uint32_t>(p1 << 8 | p2);
    util::SecretArray<std::uint8_t, chunk_size> staging;
    return for_each_chunk(start, total, chunk_size, [&](std::uint32_t offset, std::uint32_t n) {
        // data[0] belongs to the start offset, so the piece for `offset` begins at offset - start.
        const std::span<const std::uint8_t> from = data.subspan(offset - start, n);
        std::copy(from.begin(), from.end(), staging.bytes.begin());
        return update_binary(handle, reader_id, high(offset), low(offset),
                             std::span<const std::uint8_t>(staging.bytes.data(), n));
    });
}

}  // namespace dvx::token
