// What the harnesses and the seed generator (seedgen/) agree on, so that a generated seed means
// to a harness what the generator meant by it.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace fuzz {

// fuzz_sm_read: the session key its protected reads decrypt under, and the bytes in front of the
// card's answers (the length of the one-piece read, then a third of the chunked read's total).
inline constexpr std::array<std::uint8_t, 8> sm_read_session_key = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE};
inline constexpr std::size_t sm_read_parameter_bytes = 2;
inline constexpr std::size_t sm_read_piece(std::uint8_t b) { return b % 128u + 1u; }
inline constexpr std::size_t sm_read_total(std::uint8_t b) { return b * 3u; }

// fuzz_registry_values: the values its first byte picks, and the types its second byte picks.
enum RegistryRow : std::uint8_t {
    row_accounts,        // the SSO store's value as it stands
    row_accounts_plain,  // the SSO store's value, encrypted by the harness from the plain blob
    row_default_user,
    row_legacy_default_user,
    row_legacy_credential,
    row_disable_sso,
    row_disable_screen_lock,
    row_authentication_after_logoff,
    row_usage_scenario,
    row_transport_key,
    row_owf_key1,
    row_owf_key4,
    row_reader_name,
    row_logo,
    row_debug,
    registry_rows,
};
inline constexpr std::uint32_t registry_types[] = {1, 2, 3, 4, 7, 0, 11, 0x4242};
enum RegistryType : std::uint8_t { type_sz, type_expand_sz, type_binary, type_dword };

}  // namespace fuzz
