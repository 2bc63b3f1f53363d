// Elliptic-curve and block-cipher contexts (per handle) and the hash command.
#include <algorithm>

#include "secdrv/ec_p256.h"
#include "secdrv/sim_crypto.h"
#include "secdrv/sim_state.h"

namespace dvx::sim::secdrv {

namespace {

// A key selector equal to this value means the key bytes come from caller memory named in the
// block rather than from a configured key number.
constexpr std::uint32_t key_from_block = 0xFFFFFFFF;
// Upper bound on ElGamal and block-cipher input lengths, 65536 bytes; longer requests are refused
// as invalid_parameter.
constexpr std::uint32_t max_message = 0x10000;

// Looks up the context whose id sits at block offset 8 in this handle's own map, so an id created
// on another handle is not found; null makes every caller answer invalid_parameter.
EcContext* ec_context(Call& c) {
    auto it = c.h.ec.find(c.blk.u32(8));
    return it == c.h.ec.end() ? nullptr : &it->second;
}

BcContext* bc_context(Call& c) {
    auto it = c.h.bc.find(c.blk.u32(8));
    return it == c.h.bc.end() ? nullptr : &it->second;
}

// Ids come from one counter in the shared state, so EC and block-cipher contexts draw from the
// same sequence and a deleted id is not handed out again until the counter wraps; the new id goes
// back to the caller at block offset 8.
std::uint32_t new_context_id(Call& c) {
    const std::uint32_t id = c.st.next_context++;
    c.blk.put_u32(8, id);
    return id;
}

// The driver's answer to a cryptographic step: `refused` when the step failed, and "invalid
// function", as for a command the driver does not offer, when the platform's cryptography cannot
// do it (a simulator built on a library without ECDH, say).
std::uint32_t answer(ec::Status s, std::uint32_t refused) {
    if (s == ec::Status::ok) return status::ok;
    return s == ec::Status::not_supported ? status::invalid_function : refused;
}

// The limit counts both kinds together: with a limit of 8 and 5 EC plus 3 block-cipher contexts
// open, creating either kind answers no_space.
bool context_room(const Call& c) { return c.h.ec.size() + c.h.bc.size() < c.cfg().max_contexts_per_handle; }

// Writes `data` to the buffer at `addr` whose in/out length sits at block offset `len_at`.
std::uint32_t put_output(Call& c, std::uint32_t addr, std::size_t len_at, std::span<const std::uint8_t> data) {
    // The length field is in/out: it is read as the capacity and then overwritten with the data
    // size before the capacity check, so a buffer_too_small answer still tells the caller how much
    // room to give. Example: capacity 16 with 32 bytes of data writes 32 back and leaves caller
    // memory untouched.
    const std::uint32_t capacity = c.blk.u32(len_at);
    c.blk.put_u32(len_at, static_cast<std::uint32_t>(data.size()));
    if (capacity < data.size()) return status::buffer_too_small;
    std::span<std::uint8_t> out;
    if (!c.output(addr, capacity, &out)) return status::invalid_parameter;
    std::copy(data.begin(), data.end(), out.begin());
    return status::ok;
}

// Block layout: 12 key selector, 16 and 20 address and length of caller key bytes. A private key
// from the block gets its public half derived, so an unusable scalar is refused; a public key is
// checked before it is stored. A configured key needs a private half only when a private key is
// being set.
std::uint32_t ec_set_key(Call& c, bool is_private) {
    EcContext* ctx = ec_context(c);
    if (!ctx) return status::invalid_parameter;
    const std::uint32_t selector = c.blk.u32(12);
    std::vector<std::uint8_t> priv, pub;
    if (selector == key_from_block) {
        std::span<const std::uint8_t> key;
        if (!c.input(c.blk.u32(16), c.blk.u32(20), &key)) return status::invalid_parameter;
        if (is_private) {
            priv.assign(key.begin(), key.end());
            if (auto s = answer(ec::public_from_private(priv, &pub), status::invalid_parameter)) return s;
        } else {
            if (auto s = answer(ec::check_public(key), status::invalid_parameter)) return s;
            pub.assign(key.begin(), key.end());
        }
    } else {
        auto it = c.cfg().ec_keys.find(selector);
        if (it == c.cfg().ec_keys.end() || (is_private && it->second.private_key.empty())) return status::invalid_key_number;
        pub = it->second.public_key;
        if (is_private) priv = it->second.private_key;
    }
    // The old private key is wiped before replacement; setting a public key also clears the
    // private key, because priv stays empty on that path.
    crypto::cleanse(ctx->private_key.data(), ctx->private_key.size());
    ctx->private_key = std::move(priv);
    ctx->public_key = std::move(pub);
    return status::ok;
}

std::uint32_t ec_generate_key_pair(Call& c) {
    EcContext* ctx = ec_context(c);
    // Only the value 3 at offset 12 is accepted.
    if (!ctx || c.blk.u32(12) != 3) return status::invalid_parameter;
    // Offsets 16/20 hold address and capacity for the public key, 24/28 for the private key; both
    // capacities are overwritten with the required sizes before the check, so a short buffer still
    // learns both sizes.
    const std::uint32_t b_cap = c.blk.u32(20), a_cap = c.blk.u32(28);
    c.blk.put_u32(20, ec::public_size);
    c.blk.put_u32(28, ec::private_size);
    if (b_cap < ec::public_size || a_cap < ec::private_size) return status::buffer_too_small;
    std::span<std::uint8_t> b_out, a_out;
    if (!c.output(c.blk.u32(16), b_cap, &b_out) || !c.output(c.blk.u32(24), a_cap, &a_out)) return status::invalid_parameter;
    std::vector<std::uint8_t> priv, pub;
    // Generation runs only after both output buffers are validated, and a failure returns before
    // the context is touched, so any refused call keeps the existing key.
    if (auto s = answer(ec::generate(&priv, &pub), status::self_test_error)) return s;
    std::copy(pub.begin(), pub.end(), b_out.begin());
    std::copy(priv.begin(), priv.end(), a_out.begin());
    crypto::cleanse(ctx->private_key.data(), ctx->private_key.size());
    ctx->private_key = std::move(priv);
    ctx->public_key = std::move(pub);
    return status::ok;
}

// Block layout: 12 input address, 16 input length, 20 output address, 24 output capacity in and
// length out. Encryption needs only the public key; decryption needs the private key as well as
// the public key.
std::uint32_t ec_el_gamal(Call& c, bool encrypt) {
    EcContext* ctx = ec_context(c);
    if (!ctx || (encrypt ? ctx->public_key.empty() : ctx->private_key.empty())) return status::invalid_parameter;
    const std::uint32_t in_len = c.blk.u32(16);
    std::span<const std::uint8_t> in;
    if (in_len == 0 || in_len > max_message || !c.input(c.blk.u32(12), in_len, &in)) return status::invalid_parameter;
    // Decryption input must be longer than the overhead so at least one byte of plaintext results;
    // this also keeps the unsigned subtraction below from wrapping.
    if (!encrypt && in_len <= ec::el_gamal_overhead) return status::invalid_parameter;
    // Example: encrypting 100 bytes needs 100 plus el_gamal_overhead bytes of output; decrypting
    // that result needs 100 again.
    const std::uint32_t needed = encrypt ? in_len + ec::el_gamal_overhead : in_len - ec::el_gamal_overhead;
    // The size is checked before any cryptography runs, so a short buffer only reports the needed
    // length.
    if (c.blk.u32(24) < needed) {
        c.blk.put_u32(24, needed);
        return status::buffer_too_small;
    }
    std::vector<std::uint8_t> out;
    const ec::Status done = encrypt ? ec::el_gamal_encrypt(ctx->public_key, in, &out)
                                    : ec::el_gamal_decrypt(ctx->private_key, ctx->public_key, in, &out);
    const bool ok = done == ec::Status::ok;
    std::uint32_t s = ok ? put_output(c, c.blk.u32(20), 24, out)
                         : answer(done, encrypt ? status::self_test_error : status::invalid_data);
    // On a cryptographic failure the length field still reports the expected size; on success
    // put_output has already written the real output size.
    if (!ok) c.blk.put_u32(24, needed);
    // The plaintext or ciphertext held here is wiped on both the success and the failure path.
    crypto::cleanse(out.data(), out.size());
    return s;
}

// Block layout: 12 hash address, 16 hash length (1 to 64 bytes), 20 r address, 24 s address, 28
// capacity of each of r and s in and scalar_size out. Signing needs a private key in the context.
std::uint32_t ec_dsa_generate(Call& c) {
    EcContext* ctx = ec_context(c);
    if (!ctx || ctx->private_key.empty()) return status::invalid_parameter;
    const std::uint32_t capacity = c.blk.u32(28);
    // The size is written before the capacity check so a short buffer still reports it.
    c.blk.put_u32(28, ec::scalar_size);
    if (capacity < ec::scalar_size) return status::buffer_too_small;
    std::span<const std::uint8_t> hash;
    std::span<std::uint8_t> r_out, s_out;
    const std::uint32_t hash_len = c.blk.u32(16);
    if (hash_len == 0 || hash_len > 64 || !c.input(c.blk.u32(12), hash_len, &hash) ||
        !c.output(c.blk.u32(20), capacity, &r_out) || !c.output(c.blk.u32(24), capacity, &s_out))
        return status::invalid_parameter;
    // r and s are 32-byte arrays copied whole into the two outputs.
    std::array<std::uint8_t, 32> r{}, s{};
    if (auto st = answer(ec::sign(ctx->private_key, ctx->public_key, hash, &r, &s), status::self_test_error)) return st;
    std::copy(r.begin(), r.end(), r_out.begin());
    std::copy(s.begin(), s.end(), s_out.begin());
    return status::ok;
}

// Values: 1 hash address, 2 hash length, 3 r address, 4 s address, 5 length of r and of s.
std::uint32_t ec_dsa_verify(Call& c) {
    EcContext* ctx = ec_context(c);
    if (!ctx || ctx->public_key.empty()) return status::invalid_parameter;
    const std::uint32_t hash_len = c.blk.u32(16), part_len = c.blk.u32(28);
    std::span<const std::uint8_t> hash, r, s;
    if (hash_len == 0 || hash_len > 64 || part_len != ec::scalar_size || !c.input(c.blk.u32(12), hash_len, &hash) ||
        !c.input(c.blk.u32(20), part_len, &r) || !c.input(c.blk.u32(24), part_len, &s))
        return status::invalid_parameter;
    // A signature that does not verify answers invalid_data; a platform that cannot verify answers
    // invalid_function.
    return answer(ec::verify(ctx->public_key, hash, r, s), status::invalid_data);
}

std::uint32_t ec_hash_of_key(Call& c) {
    EcContext* ctx = ec_context(c);
    // Offsets 12 and 16 must hold 0 and 1 exactly; the answer is the SHA-256 digest of the stored
    // public key, written through the in/out length at offset 24.
    if (!ctx || ctx->public_key.empty() || c.blk.u32(12) != 0 || c.blk.u32(16) != 1) return status::invalid_parameter;
    return put_output(c, c.blk.u32(20), 24, crypto::sha256(ctx->public_key));
}

std::uint32_t ec_query_public_key(Call& c) {
    EcContext* ctx = ec_context(c);
    if (!ctx || ctx->public_key.empty()) return status::invalid_parameter;
    // Offset 12 is the output address and offset 16 its in/out length.
    return put_output(c, c.blk.u32(12), 16, ctx->public_key);
}

// Algorithms 1 and 4 take 16-byte keys (4 is the mode the credential provider uses with the
// pre-boot user's application key), 2 takes 32.
std::size_t bc_key_size(std::uint32_t algorithm) {
    // Any other algorithm yields 0, which bc_set_key refuses as invalid_parameter.
    return (algorithm == 1 || algorithm == 4) ? 16 : algorithm == 2 ? 32 : 0;
}

// Predefined key 3 is the pre-boot user's application key; it exists only after a pre-boot logon.
constexpr std::uint32_t application_key_number = 3;

// Block layout: 12 algorithm, 16 key selector, 20 and 24 address and length of caller key bytes.
// Every key source must supply exactly the algorithm's key size; selector 3 is served from the
// configured application key and needs a pre-boot logon, other numbers come from the configured
// block-cipher keys.
std::uint32_t bc_set_key(Call& c) {
    BcContext* ctx = bc_context(c);
    const std::uint32_t algorithm = c.blk.u32(12), selector = c.blk.u32(16);
    const std::size_t size = bc_key_size(algorithm);
    if (!ctx || size == 0) return status::invalid_parameter;
    std::vector<std::uint8_t> key;
    if (selector == key_from_block) {
        std::span<const std::uint8_t> in;
        if (c.blk.u32(24) != size || !c.input(c.blk.u32(20), c.blk.u32(24), &in)) return status::invalid_parameter;
        key.assign(in.begin(), in.end());
    } else if (selector == application_key_number) {
        if (!c.cfg().preboot_logon) return status::not_available;
        key.assign(c.cfg().application_key.begin(), c.cfg().application_key.end());
        if (key.size() != size) return status::invalid_key_number;
    } else {
        auto it = c.cfg().bc_keys.find(selector);
        if (it == c.cfg().bc_keys.end() || it->second.size() != size) return status::invalid_key_number;
        key = it->second;
    }
    // The old key is wiped, then algorithm and key are replaced together, so a refused call keeps
    // the previous pair.
    crypto::cleanse(ctx->key.data(), ctx->key.size());
    ctx->algorithm = algorithm;
    ctx->key = std::move(key);
    return status::ok;
}

// Block layout: 12 direction (0 to 3), 16 input, 20 output, 24 length (a nonzero multiple of 16 up
// to max_message), 28 and 32 IV address and length (0 or 16).
std::uint32_t bc_cipher(Call& c) {
    BcContext* ctx = bc_context(c);
    const std::uint32_t direction = c.blk.u32(12), length = c.blk.u32(24), iv_len = c.blk.u32(32);
    if (!ctx || ctx->key.empty() || direction > 3 || length == 0 || length % 16 != 0 || length > max_message ||
        (iv_len != 0 && iv_len != 16))
        return status::invalid_parameter;
    std::span<const std::uint8_t> in, iv;
    std::span<std::uint8_t> out;
    if (!c.input(c.blk.u32(16), length, &in) || !c.output(c.blk.u32(20), length, &out) ||
        !c.input(c.blk.u32(28), iv_len, &iv))
        return status::invalid_parameter;
    static constexpr std::uint8_t zero_iv[16] = {};
    // With no IV supplied, a 16-byte zero IV is used.
    if (iv.empty()) iv = std::span<const std::uint8_t>(zero_iv, 16);
    std::vector<std::uint8_t> result(length);
    // Directions 0 and 2 pass true as the first argument, 1 and 3 pass false; the second argument
    // is true on every call.
    const bool ok = crypto::aes((direction & 1) == 0, true, ctx->key, iv, in, result);
    // The result goes through a temporary, so the caller's output is written only when the whole
    // operation succeeded; the temporary is then wiped on both paths.
    if (ok) std::copy(result.begin(), result.end(), out.begin());
    crypto::cleanse(result.data(), result.size());
    if (!ok) return status::self_test_error;
    // The length at offset 24 is written back unchanged on success.
    c.blk.put_u32(24, length);
    return status::ok;
}

std::uint32_t calculate_hash(Call& c) {
    // Only the value 1 at offset 8 is accepted.
    if (c.blk.u32(8) != 1) return status::invalid_parameter;
    std::span<const std::uint8_t> in;
    // When the input cannot be read, the length at offset 24 is set to 32, the SHA-256 digest
    // size, before refusing.
    if (!c.input(c.blk.u32(12), c.blk.u32(16), &in)) {
        c.blk.put_u32(24, 32);
        return status::invalid_parameter;
    }
    return put_output(c, c.blk.u32(20), 24, crypto::sha256(in));
}

}  // namespace

// Registers the EC, block-cipher and hash commands, then wraps the handlers in the EC command
// range so they answer access_denied when the configuration demands a process id and the call has
// none.
void add_ec_handlers(HandlerTable& t) {
    t[QRVSEC_EC_CREATE_CONTEXT] = [](Call& c) {
        if (!context_room(c)) return status::no_space;
        c.h.ec[new_context_id(c)] = {};
        return status::ok;
    };
    t[QRVSEC_EC_DELETE_CONTEXT] = [](Call& c) {
        auto it = c.h.ec.find(c.blk.u32(8));
        if (it == c.h.ec.end()) return status::invalid_parameter;
        // The private key is wiped before the context is erased, so its bytes are cleared before
        // the memory is released.
        crypto::cleanse(it->second.private_key.data(), it->second.private_key.size());
        c.h.ec.erase(it);
        return status::ok;
    };
    t[QRVSEC_EC_SET_PRIVATE_KEY] = [](Call& c) { return ec_set_key(c, true); };
    t[QRVSEC_EC_SET_PUBLIC_KEY] = [](Call& c) { return ec_set_key(c, false); };
    t[QRVSEC_EC_GENERATE_KEY_PAIR] = ec_generate_key_pair;
    t[QRVSEC_EC_EL_GAMAL_ENCRYPT] = [](Call& c) { return ec_el_gamal(c, true); };
    t[QRVSEC_EC_EL_GAMAL_DECRYPT] = [](Call& c) { return ec_el_gamal(c, false); };
    t[QRVSEC_EC_DSA_GENERATE] = ec_dsa_generate;
    t[QRVSEC_EC_DSA_VERIFY] = ec_dsa_verify;
    t[QRVSEC_EC_GET_HASH_OF_KEY] = ec_hash_of_key;
    t[QRVSEC_EC_QUERY_PUBLIC_KEY] = ec_query_public_key;
    t[QRVSEC_BC_CREATE_CONTEXT] = [](Call& c) {
        if (!context_room(c)) return status::no_space;
        c.h.bc[new_context_id(c)] = {};
        return status::ok;
    };
    t[QRVSEC_BC_DELETE_CONTEXT] = [](Call& c) {
        auto it = c.h.bc.find(c.blk.u32(8));
        if (it == c.h.bc.end()) return status::invalid_parameter;
        crypto::cleanse(it->second.key.data(), it->second.key.size());
        c.h.bc.erase(it);
        return status::ok;
    };
    t[QRVSEC_BC_SET_KEY] = bc_set_key;
    t[QRVSEC_BC_CIPHER] = bc_cipher;
    t[QRVSEC_CALCULATE_HASH] = calculate_hash;
    // Only commands whose numbers lie between the first and last EC command and that already have
    // a handler are wrapped, so this loop must come after the assignments above.
    for (std::uint32_t command = QRVSEC_EC_CREATE_CONTEXT; command <= QRVSEC_EC_QUERY_PUBLIC_KEY; ++command) {
        auto it = t.find(command);
        if (it == t.end()) continue;
        // The lambda holds its own copy of the previous handler; the process-id check runs first
        // and the inner handler runs only when it passes.
        it->second = [inner = it->second](Call& c) {
            return c.cfg().ec_commands_need_process_id && !c.has_pid() ? status::access_denied : inner(c);
        };
    }
}

}  // namespace dvx::sim::secdrv
