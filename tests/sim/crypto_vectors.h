// Known answers of the simulators' crypto seam, as data: checked through OpenSSL by the host test
// (crypto_seam_test.cpp) and through Windows CNG by the Wine test (tests/win32/simcrypto_wine.cpp),
// so both backends answer the same for every entry. Sources: FIPS 46-3 / FIPS 81 (DES), SP 800-67
// (three-key triple DES), FIPS 197 and SP 800-38A (AES), FIPS 180 (SHA-256), RFC 4231
// (HMAC-SHA-256), RFC 6979 A.2.5 (the P-256 key and its signatures of "sample"); the two-key and
// CBC triple-DES entries and the ECDH entry were computed once with OpenSSL. Bytes are hex.
#pragma once
#include "crypto/sim_primitives.h"

namespace dvx::sim::crypto::vectors {

// One cipher known answer, all fields hex. Cipher::aes serves every AES key size, so the key's
// length picks the variant: 32, 48 and 64 hex digits are 16, 24 and 32 bytes, which is AES-128,
// AES-192 and AES-256. Each plain value is a whole number of blocks, so no padding is involved.
struct CipherCase {
    const char* name;
    Cipher cipher;
    Mode mode;
    const char* key;
    const char* iv;  // "" in ECB
    const char* plain;
    const char* encrypted;
};

// It is 48 hex digits, which is 24 bytes, or three 8-byte DES blocks. All four triple-DES entries
// share it, so the two-key and three-key results can be compared on one input.
inline constexpr const char* fox = "54686520717566636b2062726f776e20666f78206a756d70";  // "The qufck brown fox jump"
// It is 64 hex digits, which is 32 bytes, or two 16-byte AES blocks. The ECB and CBC entries use
// it with the same key, so the second block shows whether chaining took place.
inline constexpr const char* sp800_38a_plain = "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51";
// It is 16 bytes, one AES block. The DES CBC entries instead carry 8-byte IVs, matching their
// block size.
inline constexpr const char* counting_iv = "000102030405060708090a0b0c0d0e0f";

// Two-key entries have 16-byte keys and three-key entries have 24-byte keys. In two-key form the
// first 8-byte key is used again as the third.
inline constexpr CipherCase ciphers[] = {
    {"DES ECB", Cipher::des, Mode::ecb, "133457799bbcdff1", "", "0123456789abcdef", "85e813540f0ab405"},
    {"DES CBC", Cipher::des, Mode::cbc, "0123456789abcdef", "1234567890abcdef",
     "4e6f77206973207468652074696d6520666f7220616c6c20", "e5c7cdde872bf27c43e934008c389c0f683788499a7c05f6"},
    {"two-key 3DES ECB", Cipher::des_ede2, Mode::ecb, "0123456789abcdef23456789abcdef01", "", fox,
     "c44862f70cf2fbdc9077d0909fa91b884cabd61fc58e0cbb"},
    {"two-key 3DES CBC", Cipher::des_ede2, Mode::cbc, "0123456789abcdef23456789abcdef01", "0011223344556677", fox,
     "6618723ead5f6a04da67e221353deb282399f7644fe4deaf"},
    {"three-key 3DES ECB", Cipher::des_ede3, Mode::ecb, "0123456789abcdef23456789abcdef01456789abcdef0123", "", fox,
     "a826fd8ce53b855fcce21c8112256fe668d5c05dd9b6b900"},
    {"three-key 3DES CBC", Cipher::des_ede3, Mode::cbc, "0123456789abcdef23456789abcdef01456789abcdef0123",
     "0011223344556677", fox, "256554b72a698322ff9b1a0d888c3a5e7f94342f68b4faaf"},
    {"AES-128 ECB", Cipher::aes, Mode::ecb, "000102030405060708090a0b0c0d0e0f", "", "00112233445566778899aabbccddeeff",
     "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"AES-256 ECB", Cipher::aes, Mode::ecb, "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "",
     "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
    {"AES-128 ECB two blocks", Cipher::aes, Mode::ecb, "2b7e151628aed2a6abf7158809cf4f3c", "", sp800_38a_plain,
     "3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf"},
    {"AES-128 CBC", Cipher::aes, Mode::cbc, "2b7e151628aed2a6abf7158809cf4f3c", counting_iv, sp800_38a_plain,
     "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"},
    {"AES-192 CBC", Cipher::aes, Mode::cbc, "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b", counting_iv,
     sp800_38a_plain, "4f021db243bc633d7178183a9fa071e8b4d9ada9ad7dedf4e5e738763f69145a"},
    {"AES-256 CBC", Cipher::aes, Mode::cbc, "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
     counting_iv, sp800_38a_plain, "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"},
};

// One SHA-256 or HMAC-SHA-256 known answer. Data and digest are hex, and every digest is 64
// digits, which is 32 bytes.
struct DigestCase {
    const char* name;
    const char* hmac_key;  // nullptr: plain SHA-256
    const char* data;
    const char* digest;
};

// The two HMAC keys are 20 and 4 bytes long. Both are shorter than SHA-256's 64-byte block, so
// neither needs hashing first.
inline constexpr DigestCase digests[] = {
    {"SHA-256 empty", nullptr, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"SHA-256 abc", nullptr, "616263", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"SHA-256 two blocks", nullptr,
     "6162636462636465636465666465666765666768666768696768696a68696a6b696a6b6c6a6b6c6d6b6c6d6e6c6d6e6f6d6e6f706e6f7071",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"HMAC-SHA-256 case 1", "0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "4869205468657265",
     "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
    {"HMAC-SHA-256 case 2", "4a656665", "7768617420646f2079612077616e7420666f72206e6f7468696e673f",
     "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
};

// The P-256 key of RFC 6979 A.2.5.
inline constexpr const char* rfc_d = "c9afa9d845ba75166b5c215767b1d6934e50c3db36e89b127b8a622b120f6721";
// Uncompressed point form: a leading 04, then the 32-byte X and the 32-byte Y, which is 65 bytes,
// or 130 hex digits.
inline constexpr const char* rfc_q =
    "0460fed4ba255a9d31c961eb74c6356d68c049b8923b61fa6ce669622e60f29fb6"
    "7903fe1008b8bc99a41ae9e95628bc64f2f1b20c2d7e9f5177a3c294d4462299";
// The same point with its last byte changed: not on the curve.
inline constexpr const char* off_curve_q =
    "0460fed4ba255a9d31c961eb74c6356d68c049b8923b61fa6ce669622e60f29fb6"
    "7903fe1008b8bc99a41ae9e95628bc64f2f1b20c2d7e9f5177a3c294d446229a";
// A second key (d = SHA-256 of "dorvanix simulators ecdh peer").
inline constexpr const char* peer_d = "f1acdeb6d44dc89bd688b500b1212b962743232c3e12b82dcb97deb2ea631b6b";
// This has the same 65-byte uncompressed form as rfc_q. It is the public half of peer_d.
inline constexpr const char* peer_q =
    "04c6a1e3b6c5003967e5e1382ef9e3c37bda5cb1ba434c2e8b4e107d489a36f3bc"
    "9d39c666492c5349d9751aaa1e5979dc4eaec0da3d6a54e203b039ff8c614303";

// Whether the seam accepts q as a P-256 public key, given as the status it is expected to return.
struct PublicCase {
    const char* name;
    const char* q;
    Status expected;
};

// The compressed entry keeps rfc_q's X but uses a 02 prefix and has no Y, making 33 bytes. The
// table expects it refused like the off-curve point, so only the uncompressed form is expected to
// pass.
inline constexpr PublicCase publics[] = {
    {"P-256 point on the curve", rfc_q, Status::ok},
    {"P-256 point off the curve", off_curve_q, Status::invalid},
    {"P-256 point compressed", "0260fed4ba255a9d31c961eb74c6356d68c049b8923b61fa6ce669622e60f29fb6", Status::invalid},
};

// The private scalar d and the public point q expected from it.
struct DerivationCase {
    const char* name;
    const char* d;
    const char* q;
};

// Both keys used in the signature and shared-secret tables are derived here, so a wrong point
// shows up in this table first.
inline constexpr DerivationCase derivations[] = {
    {"P-256 public point of the RFC 6979 key", rfc_d, rfc_q},
    {"P-256 public point of the peer key", peer_d, peer_q},
};

// An ECDSA verification case. The hash bytes are given directly, and r and s are each 32 bytes.
struct SignatureCase {
    const char* name;
    const char* q;
    const char* hash;
    const char* r;
    const char* s;
    Status expected;
};

// The negative signature cases below reuse these three values, each changing a single input.
inline constexpr const char* sample_sha256 = "af2bdbe1aa9b6ec1e2ade1d694f41fc71a831d0268e9891562113d8a62add1bf";
inline constexpr const char* sample_r = "efd48b2aacb6a8fd1140dd9cd45e81d69d2c877b56aaf991c34d0ea84eaf3716";
inline constexpr const char* sample_s = "f7cb1c942d657c41d436c7a1b6e29f65f3e900dbb9aff4064dc4ab2f843acda8";

// The accepted hashes are 32, 20 and 64 bytes, so verification is checked with hashes shorter and
// longer than the 32-byte curve order. "Other hash" differs from sample_sha256 only in its first
// byte. All three negative cases expect Status::invalid.
inline constexpr SignatureCase signatures[] = {
    {"ECDSA SHA-256 sample", rfc_q, sample_sha256, sample_r, sample_s, Status::ok},
    {"ECDSA SHA-1 sample (20-byte hash)", rfc_q, "8151325dcdbae9e0ff95f9f9658432dbedfdb209",
     "61340c88c3aaebeb4f6d667f672ca9759a6ccaa9fa8811313039ee4a35471d32",
     "6d7f147dac089441bb2e2fe8f7a3fa264b9c475098fdcf6e00d7c996e1b8b7eb", Status::ok},
    {"ECDSA SHA-512 sample (64-byte hash)", rfc_q,
     "39a5e04aaff7455d9850c605364f514c11324ce64016960d23d5dc57d3ffd8f4"
     "9a739468ab8049bf18eef820cdb1ad6c9015f838556bc7fad4138b23fdf986c7",
     "8496a60b5e9b47c825488827e0495b0e3fa109ec4568fd3f8d1097678eb97f00",
     "2362ab1adbe2b8adf9cb9edab740ea6049c028114f2460f96554f61fae3302fe", Status::ok},
    {"ECDSA other hash", rfc_q, "bf2bdbe1aa9b6ec1e2ade1d694f41fc71a831d0268e9891562113d8a62add1bf", sample_r, sample_s,
     Status::invalid},
    {"ECDSA r and s swapped", rfc_q, sample_sha256, sample_s, sample_r, Status::invalid},
    {"ECDSA other key", peer_q, sample_sha256, sample_r, sample_s, Status::invalid},
};

// A key agreement case: d with its own point q, the peer's point, and the expected 32-byte X
// coordinate of the shared point.
struct SharedCase {
    const char* name;
    const char* d;
    const char* q;
    const char* peer;
    const char* x;
};

// Both entries expect this same value.
inline constexpr const char* shared_x = "87b746a3ab14672cafcb8b3d89d266a3845a5e7ed57e89d3f7bb261646b55066";

// The two entries swap roles. ECDH gives both sides the same point, so each direction must yield
// shared_x.
inline constexpr SharedCase shared[] = {
    {"ECDH RFC 6979 key with the peer", rfc_d, rfc_q, peer_q, shared_x},
    {"ECDH peer with the RFC 6979 key", peer_d, peer_q, rfc_q, shared_x},
};

}  // namespace dvx::sim::crypto::vectors
