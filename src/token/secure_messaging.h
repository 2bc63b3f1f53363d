// Card authentication and secure messaging: the external authentication with the triple-DES MAC
// of the card's challenge, sending a fresh session key, and READ BINARY / UPDATE BINARY whose
// data travel DES-encrypted (CBC, zero IV) under that session key. The cryptography runs in the
// security driver on a registered handle held for the card session.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "platform/types.h"

namespace dvx::token {

inline constexpr std::uint8_t key_reference_authentication = 0x91;
inline constexpr std::uint8_t key_reference_session = 0x92;
inline constexpr std::size_t des_block_size = 8;
inline constexpr std::size_t session_key_size = 8;
inline constexpr std::size_t key_block_size = 16;
inline constexpr std::uint32_t sm_chunk_size = 128;

// Driver side of a protected operation: the registered handle and its process id.
struct DriverHandle {
    platform::Handle handle = platform::invalid_handle;
    std::uint32_t pid = 0;
};
// Card side: the reader device and the reader id.
struct ReaderHandle {
    platform::Handle handle = platform::invalid_handle;
    std::uint32_t reader_id = 0;
};

// The ISO/IEC 7816-4 padding: 80 then zero bytes up to the next multiple of 8 (a whole block
// when the length already is one).
std::size_t padded_length(std::size_t length);
void pad(std::span<const std::uint8_t> data, std::span<std::uint8_t> padded);
// The unpadded length of `plain`, or false when the padding is not 80 00.. inside the last block.
bool unpadded_length(std::span<const std::uint8_t> plain, std::size_t* length);

// The triple-DES MAC of the challenge under the three 8-byte parts of `key2`, sent with EXTERNAL
// AUTHENTICATE. Without a usable driver handle the MAC is computed in software.
bool external_authenticate(const DriverHandle& driver, const ReaderHandle& reader, std::uint8_t key_reference,
                           std::span<const std::uint8_t> challenge, std::span<const std::uint8_t> key2);

// Sends the 16-byte key block (session key, 80, filler) DES-encrypted under `sending_key` with
// CHANGE REFERENCE DATA in the form of the card's OS version.
bool change_session_key(const DriverHandle& driver, const ReaderHandle& reader, std::uint8_t key_reference,
                        std::span<const std::uint8_t> sending_key, std::span<const std::uint8_t> key_block);
// The same for a card OS version its caller has read (GET DATA 01 82); a version outside 1 to 6
// is refused with "This smart card OS is not supported.".
bool change_session_key_for_os(const DriverHandle& driver, const ReaderHandle& reader, std::uint32_t os_version,
                               std::uint8_t key_reference, std::span<const std::uint8_t> sending_key,
                               std::span<const std::uint8_t> key_block);

// One protected READ BINARY of out.size() bytes (1 to 128) at offset P1 x 256 + P2, with Le the
// wanted length + 13.
bool read_binary_sm(const DriverHandle& driver, const ReaderHandle& reader, std::uint8_t p1, std::uint8_t p2,
                    std::span<const std::uint8_t> session_key, std::span<std::uint8_t> out);
// `total` bytes from `start` in 128-byte pieces into `out` (resized; wiped by the caller).
bool read_binary_sm_chunked(const DriverHandle& driver, const ReaderHandle& reader, std::uint32_t start,
                            std::uint32_t total, std::span<const std::uint8_t> session_key,
                            std::vector<std::uint8_t>& out);

// One protected UPDATE BINARY of `data` (1 to 128 bytes).
bool update_binary_sm(const DriverHandle& driver, const ReaderHandle& reader, std::uint8_t p1, std::uint8_t p2,
                      std::span<const std::uint8_t> data, std::span<const std::uint8_t> session_key);
bool update_binary_sm_chunked(const DriverHandle& driver, const ReaderHandle& reader, std::uint32_t start,
                              std::span<const std::uint8_t> data, std::span<const std::uint8_t> session_key);

}  // namespace dvx::token
