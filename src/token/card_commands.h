// The ISO/IEC 7816-4 commands the card layers combine. Each returns true only when the request
// went through, the reader driver status is 0 and the card answered 90 00; a failure records the
// card status and leaves the command's sentence in the last-error text.
#pragma once
#include <cstdint>
#include <span>

#include "platform/types.h"
#include "token/reader_frame.h"

namespace dvx::token {

inline constexpr std::size_t challenge_size = 16;
inline constexpr std::size_t password_block_size = 16;
inline constexpr std::uint8_t fci_length = 0x40;

// The shared body of every card command: sends the APDU, records the status and, on success,
// copies the first response.size() bytes (at most 256) of the answer. On failure appends
// `failure_text` (its "%s" receives the reader status text) and the Windows error's system text,
// then puts the status word in front.
bool transmit(platform::Handle handle, std::uint32_t reader_id, const Apdu& apdu, const char* failure_text,
              std::span<std::uint8_t> response = {});
// Sends and records only; the caller composes the failure text from `answer`.
void transmit_raw(platform::Handle handle, std::uint32_t reader_id, const Apdu& apdu, FrameAnswer& answer);

bool select_mf(platform::Handle handle, std::uint32_t reader_id);
// The dedicated file D2 76 00 00 79 followed by `suffix`.
bool select_df(platform::Handle handle, std::uint32_t reader_id, std::span<const std::uint8_t> suffix);
bool select_serial_number_df(platform::Handle handle, std::uint32_t reader_id);
// SELECT with the file control information; with `file_size`, the card OS version is read first
// and the size taken from the answer.
bool select_ef(platform::Handle handle, std::uint32_t reader_id, std::span<const std::uint8_t> file_id,
               std::uint32_t* file_size);
bool select_ef_no_response(platform::Handle handle, std::uint32_t reader_id, std::span<const std::uint8_t> file_id);
bool verify_password_block(platform::Handle handle, std::uint32_t reader_id,
                           std::span<const std::uint8_t, password_block_size> block);
bool get_challenge(platform::Handle handle, std::uint32_t reader_id, std::span<std::uint8_t, challenge_size> out);
// `out` receives `out.size()` bytes (at most 256) read at offset P1 x 256 + P2.
bool read_binary(platform::Handle handle, std::uint32_t reader_id, std::uint8_t p1, std::uint8_t p2,
                 std::span<std::uint8_t> out);
bool update_binary(platform::Handle handle, std::uint32_t reader_id, std::uint8_t p1, std::uint8_t p2,
                   std::span<const std::uint8_t> data);

// GET DATA 01 82: the second answer byte 1..4 gives versions 1..4, 7 version 5, 8 version 6,
// anything else 0.
bool get_card_os_version(platform::Handle handle, std::uint32_t reader_id, std::uint32_t* version);

}  // namespace dvx::token
