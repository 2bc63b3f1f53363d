// Textbook DES for the tests: every permutation done one bit at a time straight from the
// standard's tables, with the subkey of each round chosen freely. Slow, and built differently
// from the table-driven code under test, so it can check the extended DES's subkey interleave.
#pragma once
#include <array>
#include <cstdint>
#include <span>

namespace dvx::crypto::test {

using reference_subkeys = std::array<std::uint64_t, 16>;  // 48-bit subkeys, rounds 0..15

reference_subkeys reference_key_schedule(std::span<const std::uint8_t, 8> key);
// Round r takes subkey r of `high` (key bytes 8..15) when r is even, of `low` when r is odd.
reference_subkeys reference_interleave(const reference_subkeys& low, const reference_subkeys& high);
std::uint64_t reference_des(std::uint64_t block, const reference_subkeys& subkeys, bool decrypt);

}  // namespace dvx::crypto::test
