// The objects the system keeps on the user's token: the single sign-on file (EF CE 1A under the
// DF CE 00 07, protected), the re-authentication mode (EF CE 21 under DF CE 00 03, plain), the
// serial number (EF CE 99 under DF CE 99, plain) and the token's presence. On "Bastion" and
// "Roamer" presence and serial number come from the security driver.
#pragma once
#include <cstdint>
#include <span>

#include "platform/types.h"

namespace dvx::token {

inline constexpr std::size_t token_sso_area_size = 761;
inline constexpr std::size_t serial_number_size = 32;
inline constexpr std::uint8_t max_sso_records = 8;

// `length`: in, the capacity (at most buffer.size() is used); out, the bytes delivered. A token
// that never stored single sign-on data loads as empty (success, length 0, status word 90 00).
bool load_sso_file(std::span<std::uint8_t> buffer, std::int32_t* length, std::uint32_t* file_size);
// Writes the whole area (callers pass the 761-byte area) under secure messaging. A write that
// failed after the old area was given up is done once more while the token is in the reader, so
// that a passing fault leaves the new area whole rather than one that no reader takes.
bool store_sso_file(std::span<const std::uint8_t> area);
// Inside a reader session the caller opened and selected.
bool read_reauthentication_mode(platform::Handle handle, std::uint32_t reader_id, std::uint32_t* mode);
bool get_card_serial_number(std::span<std::uint8_t, serial_number_size> out);
// True when the state could be read; *present is preset to true.
bool get_card_presence(bool* present);

}  // namespace dvx::token
