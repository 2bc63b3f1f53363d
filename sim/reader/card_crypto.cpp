// The card's ciphers on the simulators' crypto seam.
#include "reader/card_crypto.h"

#include <algorithm>

#include "crypto/sim_primitives.h"

namespace dvx::sim::reader::crypto {

namespace {

namespace seam = ::dvx::sim::crypto;

// DES works on 8-byte blocks, so 8 is both the key length and the block length here.
constexpr std::size_t block = 8;

// Lengths are checked before the seam is called. The key must be exactly 8 bytes and the input a
// non-empty whole number of blocks, so a 12-byte input returns false and leaves out untouched.
// Both modes get the same zero IV, which ECB ignores.
bool run(bool cbc, bool encrypt, std::span<const std::uint8_t> key, std::span<const std::uint8_t> in,
         std::vector<std::uint8_t>* out) {
    if (key.size() != block || in.empty() || in.size() % block != 0) return false;
    static constexpr std::uint8_t iv[block] = {};
    // Sized to the input first because the seam writes into it, and DES here adds no padding, so
    // output and input are the same length.
    out->assign(in.size(), 0);
    return seam::block_cipher(seam::Cipher::des, cbc ? seam::Mode::cbc : seam::Mode::ecb, encrypt, key, iv, in, *out) ==
           seam::Status::ok;
}

}  // namespace

bool des_cbc(bool encrypt, std::span<const std::uint8_t> key8, std::span<const std::uint8_t> in,
             std::vector<std::uint8_t>* out) {
    return run(true, encrypt, key8, in, out);
}

bool retail_mac(std::span<const std::uint8_t> key24, std::span<const std::uint8_t> data,
                std::array<std::uint8_t, 8>* mac) {
    if (key24.size() != 3 * block) return false;
    std::vector<std::uint8_t> chain, step;
    // The CBC chain under key bytes 0-7 fails unless data is whole blocks. Its last block is the
    // plain CBC-MAC, for example bytes 8-15 of the chain for a 16-byte challenge.
    if (!des_cbc(true, key24.first(block), data, &chain)) return false;
    const std::span<const std::uint8_t> last(chain.data() + chain.size() - block, block);
    std::vector<std::uint8_t> decrypted;
    // These two steps run on one block in ECB, which on a single block gives the same result as
    // CBC with the zero IV.
    if (!run(false, false, key24.subspan(block, block), last, &decrypted) ||
        !run(false, true, key24.subspan(2 * block, block), decrypted, &step))
        return false;
    std::copy(step.begin(), step.end(), mac->begin());
    cleanse(chain.data(), chain.size());
    cleanse(decrypted.data(), decrypted.size());
    return true;
}

void random_bytes(std::span<std::uint8_t> out) {
    if (seam::random_bytes(out) != seam::Status::ok)
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(0x5A ^ (i * 29));
}

void cleanse(void* data, std::size_t size) { seam::cleanse(data, size); }

}  // namespace dvx::sim::reader::crypto
