// Speed of the software DES and SHA-1 next to OpenSSL's in the same run. Both sides use a key
// schedule prepared outside the timed loop. For OpenSSL's portable SHA-1 (without the SHA
// instructions) run with OPENSSL_ia32cap=":~0x20000000".
#define OPENSSL_SUPPRESS_DEPRECATED  // the low-level DES_* and SHA1 calls: the raw functions
#include <benchmark/benchmark.h>
#include <openssl/des.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "crypto/des.h"
#include "crypto/sha1.h"

namespace {

using namespace dvx::crypto;

// Fixed DES key and CBC IV shared by the dvx and OpenSSL runs, so both sides encrypt with the same
// key schedule and the same starting vector.
constexpr std::uint8_t key_bytes[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
constexpr std::uint8_t iv_bytes[8] = {0x12, 0x34, 0x56, 0x78, 0x90, 0xAB, 0xCD, 0xEF};

// Builds size bytes of deterministic, non-constant data: byte i is the low 8 bits of i * 31 + 7,
// so i = 0 gives 7, i = 1 gives 38 and i = 9 gives 286, kept as 30.
std::vector<std::uint8_t> input(std::size_t size) {
    std::vector<std::uint8_t> v(size);
    for (std::size_t i = 0; i < size; ++i) v[i] = static_cast<std::uint8_t>(i * 31 + 7);
    return v;
}

void des_block_dvx(benchmark::State& state) {
    const des_key_schedule ks{std::span<const std::uint8_t, 8>(key_bytes)};
    std::array<std::uint8_t, 8> block{1, 2, 3, 4, 5, 6, 7, 8};
    for (auto _ : state) {
        // Encrypting the block in place feeds each iteration the previous ciphertext, so the calls
        // form a dependent chain that cannot be hoisted out of the loop.
        ks.encrypt_block(block, block);
        benchmark::DoNotOptimize(block);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 8);
}

void des_block_openssl(benchmark::State& state) {
    DES_key_schedule ks;
    DES_cblock key;
    std::copy(std::begin(key_bytes), std::end(key_bytes), key);
    // The unchecked variant skips OpenSSL's parity and weak-key checks; like the dvx side, the
    // schedule is built once before the timed loop.
    DES_set_key_unchecked(&key, &ks);
    DES_cblock block = {1, 2, 3, 4, 5, 6, 7, 8};
    for (auto _ : state) {
        DES_ecb_encrypt(&block, &block, &ks, DES_ENCRYPT);
        benchmark::DoNotOptimize(block);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 8);
}

void des_cbc_dvx(benchmark::State& state) {
    const des_key_schedule ks{std::span<const std::uint8_t, 8>(key_bytes)};
    const auto in = input(1024);
    std::vector<std::uint8_t> out(in.size());
    for (auto _ : state) {
        cbc(ks, direction::encrypt, iv_bytes, in, out);
        benchmark::DoNotOptimize(out.data());
        // ClobberMemory makes the writes into out observable, so the encryption of all 1024 bytes
        // (128 DES blocks of 8) cannot be dropped.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 1024);
}

void des_cbc_openssl(benchmark::State& state) {
    DES_key_schedule ks;
    DES_cblock key;
    std::copy(std::begin(key_bytes), std::end(key_bytes), key);
    DES_set_key_unchecked(&key, &ks);
    const auto in = input(1024);
    std::vector<std::uint8_t> out(in.size());
    for (auto _ : state) {
        // DES_ncbc_encrypt writes the last ciphertext block back into the IV, so a fresh copy each
        // iteration keeps every run starting from the same IV, as the dvx side does.
        DES_cblock iv;
        std::copy(std::begin(iv_bytes), std::end(iv_bytes), iv);
        DES_ncbc_encrypt(in.data(), out.data(), static_cast<long>(in.size()), &ks, &iv, DES_ENCRYPT);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 1024);
}

void sha1_dvx(benchmark::State& state) {
    const auto in = input(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto digest = sha1_digest(in);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void sha1_openssl(benchmark::State& state) {
    const auto in = input(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        std::array<unsigned char, SHA_DIGEST_LENGTH> digest;
        SHA1(in.data(), in.size(), digest.data());
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

BENCHMARK(des_block_dvx);
BENCHMARK(des_block_openssl);
BENCHMARK(des_cbc_dvx);
BENCHMARK(des_cbc_openssl);
// The size arrives as range(0); 64 bytes still takes two SHA-1 compressions once padding is added,
// while 4096 bytes shows the bulk rate.
BENCHMARK(sha1_dvx)->Arg(64)->Arg(4096);
BENCHMARK(sha1_openssl)->Arg(64)->Arg(4096);

}  // namespace
