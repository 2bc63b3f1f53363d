// Elliptic-curve services of the driver: DSA, El Gamal, key pairs and public keys.
#include "driver/exports/crypto_exports.h"
#include "driver/exports/export_session.h"
#include "driver/transport/layouts/elliptic_curve.h"
#include "platform/device.h"
#include "util/byte_cursor.h"

namespace dvx::driver {

namespace {

namespace at = ec_layout;

// Where a request's key comes from: the caller's bytes with selector key_from_caller, or a key
// number the driver resolves, with no bytes.
struct KeyArg {
    std::uint32_t selector;  // key_from_caller, or the number of a key the driver holds
    const std::uint8_t* key;
    std::uint32_t length;
};

KeyArg caller_key(const std::uint8_t* key, std::uint32_t length) { return {key_from_caller, key, length}; }
// A driver key carries no buffer and length 0, so set_key passes no key bytes for it.
KeyArg predefined_key(std::uint32_t number) { return {number, nullptr, 0}; }

// Loads a key into the context before an operation; `public_key` picks the public or private
// set-key request. Returns session.send's result, and every caller stops on anything nonzero.
std::uint32_t set_key(ExportSession& session, std::uint32_t context, bool public_key, const KeyArg& key) {
    const bool from_caller = key.selector == key_from_caller;
    // For a driver key the buffer is empty, so no caller memory is described.
    const platform::BufferAddress address(from_caller ? key.key : nullptr, from_caller ? key.length : 0);
    qrvsec_req block;
    block.prepare(public_key ? QRVSEC_EC_SET_PUBLIC_KEY : QRVSEC_EC_SET_PRIVATE_KEY, preset_direct);
    block.set_u32(at::context, context);
    block.set_u32(at::set_key::selector, key.selector);
    block.set_u32(at::set_key::key, address.address());
    // The length field is 0 for a driver key, matching the empty buffer above.
    block.set_u32(at::set_key::key_length, from_caller ? key.length : 0);
    // The failure text names the public or private set-key request, matching the request code
    // chosen above.
    return session.send(block, public_key ? "DeviceIOControl for EC set public key function failed."
                                          : "DeviceIOControl for EC set private key function failed.");
}

// Five driver-defined values, passed through unchanged.
struct DsaValues {
    std::uint32_t v[5];
};

std::uint32_t dsa_verify(const DsaValues& values, const KeyArg& key) {
    ExportSession session;
    // in_context creates the ec context and deletes it again after the lambda returns, early
    // returns included.
    return in_context(session, ContextKind::ec, [&](std::uint32_t context) {
        if (set_key(session, context, true, key) != 0) return;
        qrvsec_req block;
        block.prepare(QRVSEC_EC_DSA_VERIFY, preset_direct);
        block.set_u32(at::context, context);
        // A 20-byte field, 4 bytes for each of the 5 values.
        const auto fields = block.field(at::dsa_verify::values, sizeof values.v);
        util::ByteWriter w(fields);
        // Written in order as little-endian 32-bit words: value1 at offset 0 of the field, value5
        // at offset 16.
        for (const std::uint32_t v : values.v) w.le32(v);
        session.send(block, "DeviceIOControl for EC DSA verify function failed.");
    });
}

// Signs `hash` with the private key set first; both signature parts share one capacity and one
// in/out length field.
std::uint32_t dsa_generate(const std::uint8_t* hash, std::uint32_t hash_length, const KeyArg& key,
                           std::uint8_t* signature1, std::uint8_t* signature2, std::uint32_t* length) {
    ExportSession session;
    return in_context(session, ContextKind::ec, [&](std::uint32_t context) {
        if (set_key(session, context, false, key) != 0) return;
        // Example: a *length of 32 describes each signature buffer as 32 bytes, and the driver's
        // length comes back into *length.
        const std::uint32_t capacity = capacity_of(length);
        // A null hash gives an empty buffer, but hash_length is still sent as given.
        const platform::BufferAddress hash_address(hash, hash ? hash_length : 0);
        const platform::BufferAddress part1(out_span(signature1, capacity));
        const platform::BufferAddress part2(out_span(signature2, capacity));
        qrvsec_req block;
        block.prepare(QRVSEC_EC_DSA_GENERATE, preset_direct);
        block.set_u32(at::context, context);
        block.set_u32(at::dsa_generate::hash, hash_address.address());
        block.set_u32(at::dsa_generate::hash_length, hash_length);
        block.set_u32(at::dsa_generate::signature1, part1.address());
        block.set_u32(at::dsa_generate::signature2, part2.address());
        block.set_u32(at::dsa_generate::length, capacity);
        session.send(block, "DeviceIOControl for EC DSA Generate function failed.");
        // Runs after the send whatever its status, but is never reached when set_key failed.
        write_back(length, block.u32(at::dsa_generate::length));
    });
}

// `encrypt` also chooses the key kind: encryption sets a public key, decryption a private one.
std::uint32_t el_gamal(bool encrypt, const std::uint8_t* input, std::uint32_t input_length, const KeyArg& key,
                       std::uint8_t* output, std::uint32_t* output_length) {
    ExportSession session;
    return in_context(session, ContextKind::ec, [&](std::uint32_t context) {
        if (set_key(session, context, encrypt, key) != 0) return;
        // The output capacity comes from *output_length and is sent as the in/out length field.
        const std::uint32_t capacity = capacity_of(output_length);
        const platform::BufferAddress in(input, input ? input_length : 0);
        const platform::BufferAddress out(out_span(output, capacity));
        qrvsec_req block;
        block.prepare(encrypt ? QRVSEC_EC_EL_GAMAL_ENCRYPT : QRVSEC_EC_EL_GAMAL_DECRYPT, preset_direct);
        block.set_u32(at::context, context);
        block.set_u32(at::el_gamal::input, in.address());
        block.set_u32(at::el_gamal::input_length, input_length);
        block.set_u32(at::el_gamal::output, out.address());
        block.set_u32(at::el_gamal::output_length, capacity);
        session.send(block, encrypt ? "DeviceIOControl for El Gamal Encrypt function failed."
                                    : "DeviceIOControl for El Gamal Decrypt function failed.");
        // Produced or needed length, written back even when the send failed.
        write_back(output_length, block.u32(at::el_gamal::output_length));
    });
}

}  // namespace

std::uint32_t ec_dsa_verify(std::uint32_t value1, std::uint32_t value2, std::uint32_t value3, std::uint32_t value4,
                            std::uint32_t value5, const std::uint8_t* public_key, std::uint32_t public_key_length) {
    // The caller's public key, under selector key_from_caller.
    return dsa_verify({{value1, value2, value3, value4, value5}}, caller_key(public_key, public_key_length));
}

std::uint32_t ec_dsa_verify_predefined_key(std::uint32_t value1, std::uint32_t value2, std::uint32_t value3,
                                           std::uint32_t value4, std::uint32_t value5, std::uint32_t key_number) {
    // Driver key `key_number`; no key bytes are passed.
    return dsa_verify({{value1, value2, value3, value4, value5}}, predefined_key(key_number));
}

std::uint32_t ec_dsa_generate(const std::uint8_t* hash, std::uint32_t hash_length, const std::uint8_t* private_key,
                              std::uint32_t private_key_length, std::uint8_t* signature1, std::uint8_t* signature2,
                              std::uint32_t* length) {
    // The caller's private key, under selector key_from_caller.
    return dsa_generate(hash, hash_length, caller_key(private_key, private_key_length), signature1, signature2, length);
}

std::uint32_t ec_dsa_generate_predefined_key(const std::uint8_t* hash, std::uint32_t hash_length,
                                             std::uint32_t key_number, std::uint8_t* signature1,
                                             std::uint8_t* signature2, std::uint32_t* length) {
    return dsa_generate(hash, hash_length, predefined_key(key_number), signature1, signature2, length);
}

std::uint32_t ec_el_gamal_encrypt(const std::uint8_t* input, std::uint32_t input_length, const std::uint8_t* public_key,
                                  std::uint32_t public_key_length, std::uint8_t* output, std::uint32_t* output_length) {
    return el_gamal(true, input, input_length, caller_key(public_key, public_key_length), output, output_length);
}

std::uint32_t ec_el_gamal_encrypt_predefined_key(const std::uint8_t* input, std::uint32_t input_length,
                                                 std::uint32_t key_number, std::uint8_t* output,
                                                 std::uint32_t* output_length) {
    return el_gamal(true, input, input_length, predefined_key(key_number), output, output_length);
}

std::uint32_t ec_el_gamal_decrypt(const std::uint8_t* input, std::uint32_t input_length, const std::uint8_t* private_key,
                                  std::uint32_t private_key_length, std::uint8_t* output, std::uint32_t* output_length) {
    return el_gamal(false, input, input_length, caller_key(private_key, private_key_length), output, output_length);
}

std::uint32_t ec_el_gamal_decrypt_predefined_key(const std::uint8_t* input, std::uint32_t input_length,
                                                 std::uint32_t key_number, std::uint8_t* output,
                                                 std::uint32_t* output_length) {
    return el_gamal(false, input, input_length, predefined_key(key_number), output, output_length);
}

// No key is set: the context goes straight to key generation, and each buffer is described with
// the capacity from its own length pointer.
std::uint32_t ec_generate_key_pair(std::uint8_t* buffer_a, std::uint32_t* buffer_a_length, std::uint8_t* buffer_b,
                                   std::uint32_t* buffer_b_length) {
    ExportSession session;
    return in_context(session, ContextKind::ec, [&](std::uint32_t context) {
        const platform::BufferAddress a(out_span(buffer_a, capacity_of(buffer_a_length)));
        const platform::BufferAddress b(out_span(buffer_b, capacity_of(buffer_b_length)));
        qrvsec_req block;
        block.prepare(QRVSEC_EC_GENERATE_KEY_PAIR, preset_direct);
        block.set_u32(at::context, context);
        // The curve field is always 3 here.
        block.set_u32(at::key_pair::curve, 3);
        block.set_u32(at::key_pair::buffer_b, b.address());
        block.set_u32(at::key_pair::buffer_b_length, capacity_of(buffer_b_length));
        block.set_u32(at::key_pair::buffer_a, a.address());
        block.set_u32(at::key_pair::buffer_a_length, capacity_of(buffer_a_length));
        session.send(block, "DeviceIOControl for EC generate key pair function failed.");
        // Both lengths are written back after the send, whatever its status.
        write_back(buffer_b_length, block.u32(at::key_pair::buffer_b_length));
        write_back(buffer_a_length, block.u32(at::key_pair::buffer_a_length));
    });
}

// Loads driver key 0 as the public key, then sends the get-hash-of-key request with the fixed
// fields key_kind 0 and key_number 1.
std::uint32_t ec_get_hash_of_ov_public_key(std::uint8_t* output, std::uint32_t* output_length) {
    ExportSession session;
    return in_context(session, ContextKind::ec, [&](std::uint32_t context) {
        if (set_key(session, context, true, predefined_key(0)) != 0) return;
        const std::uint32_t capacity = capacity_of(output_length);
        const platform::BufferAddress out(out_span(output, capacity));
        qrvsec_req block;
        block.prepare(QRVSEC_EC_GET_HASH_OF_KEY, preset_direct);
        block.set_u32(at::context, context);
        block.set_u32(at::hash_of_key::key_kind, 0);
        block.set_u32(at::hash_of_key::key_number, 1);
        block.set_u32(at::hash_of_key::output, out.address());
        block.set_u32(at::hash_of_key::output_length, capacity);
        session.send(block, "DeviceIOControl for EC get hash of key function failed.");
        write_back(output_length, block.u32(at::hash_of_key::output_length));
    });
}

// Loads driver key `key_number` as the public key, then sends the query-public-key request for the
// same context.
std::uint32_t ec_query_predefined_public_key(std::uint32_t key_number, std::uint8_t* output,
                                             std::uint32_t* output_length) {
    ExportSession session;
    return in_context(session, ContextKind::ec, [&](std::uint32_t context) {
        if (set_key(session, context, true, predefined_key(key_number)) != 0) return;
        const std::uint32_t capacity = capacity_of(output_length);
        const platform::BufferAddress out(out_span(output, capacity));
        qrvsec_req block;
        block.prepare(QRVSEC_EC_QUERY_PUBLIC_KEY, preset_direct);
        block.set_u32(at::context, context);
        block.set_u32(at::query_public_key::output, out.address());
        block.set_u32(at::query_public_key::output_length, capacity);
        session.send(block, "DeviceIOControl for EC query public key function failed.");
        // The driver's length comes back even when the query failed; after a set-key failure
        // nothing is written.
        write_back(output_length, block.u32(at::query_public_key::output_length));
    });
}

}  // namespace dvx::driver
