// libFuzzer harness: the security driver's answers to every request the module sends, through
// the perturbed driver of fuzz_driver.h (the simulator's answers, changed where the input says).
// The first byte picks one operation (the table at the end, by family: the queries, the crypto
// services, the token family's crypto with the card secret, the password change, the exported
// EC, block-cipher and hash functions, the fingerprint data with its verification, the accounts
// on a driver-carried token); the next 24
// bytes shape the call (lengths, key numbers, which variant); the rest are the answers' changes.
// One operation per input keeps an input to a handful of requests.
//
// Whatever the driver answers: nothing is read or written past a buffer, no password reaches the
// log, every handle and buffer address is given back, the fingerprint framework is left as it
// was found, and the outputs the interfaces promise (terminated user ids, outputs zeroed after a
// failure) hold.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>

#ifdef DVX_FUZZ_WITH_FRAMEWORK
#include "bioapi/host_standin.h"
#endif
#include "diag/error_text.h"
#include "driver/crypto/app_key_crypto.h"
#include "driver/crypto/crypto_services.h"
#include "driver/crypto/data_key.h"
#include "driver/crypto/token_crypto.h"
#include "driver/exports/crypto_exports.h"
#include "driver/password/password_change.h"
#include "driver/queries/generation.h"
#include "driver/queries/queries.h"
#include "driver/transport/channel.h"
#include "driver/transport/driver_state.h"
#include "driver/transport/layouts/machine.h"
#include "fingerprint/fingerprint_data.h"
#include "fingerprint/verification.h"
#include "fuzz_driver.h"
#include "fuzz_random.h"
#include "fuzz_setup.h"
#include "logon/logon_policy.h"
#include "logon/logon_state.h"
#include "logon/preboot_user.h"
#include "sso/sso_store.h"
#include "sso/sso_token.h"
#include "token/card_secret.h"
#include "token/token_state.h"

namespace {

namespace drv = dvx::driver;
using fuzz::fail_if;

// Passwords handed to the driver; none may ever reach the log.
constexpr const char* canary_old = "Kanarie-7Qx!old";
constexpr const char* canary_new = "Kanarie-9Zw?new";
constexpr const char* canary_account = "Kanarie-7Qx!";  // of an account saved to the token
constexpr const char16_t* canary_account16 = u"Kanarie-7Qx!";

bool zero(std::span<const std::uint8_t> bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

using Shape = fuzz::Cursor;

// Queries.
void platform_name(Shape&) { fail_if(std::strlen(drv::get_platform_name()) > drv::platform_name_length); }
void user_id(Shape& shape) {
    std::array<char, drv::user_id_size + 1> user{};
    user.fill('#');
    const bool newer = shape.byte() % 2u;
    const std::uint32_t status = newer ? drv::newer_driver_user_id(user) : drv::get_user_id(user);
    if (status != 0) fail_if(user[0] != 0);
    fail_if(user[drv::user_id_size] != 0);
}
void generation(Shape&) {
    std::array<char, drv::user_id_size + 1> user{};
    user.fill('#');
    drv::driver_generation();
    drv::preboot_user_id(user);
    fail_if(user[drv::user_id_size] != 0);
    fail_if(std::strlen(dvx::logon::refresh_preboot_user_id()) > 63);
}
void logon_verifier(Shape&) {
    std::array<std::uint8_t, 48> info{};
    info.fill(0xEE);
    if (drv::dvx_get_logon_verifier(info.data(), info.data() + 16, info.data() + 32) != 0) fail_if(!zero(info));
}
void keys_by_tag(Shape& shape) {
    std::array<std::uint8_t, 72> keys{};
    keys.fill(0xEE);
    const std::uint16_t tag = shape.byte() % 2u ? drv::tag_certificate_keys : 0x73CE;
    if (drv::get_user_keys_by_tag(tag, keys.data(), keys.data() + 24, keys.data() + 48) != 0) fail_if(!zero(keys));
}
void policy(Shape&) {
    std::array<std::uint32_t, 2> words{};
    drv::get_policy(words);
    std::uint32_t strategy = 0;
    dvx::logon::get_logon_strategy(&strategy);
}
void case_conversion(Shape&) {
    std::uint32_t direction = 0, user_converted = 0, password_converted = 0;
    drv::get_case_conversion(&direction, &user_converted, &password_converted);
    drv::password_to_lower();
    drv::user_id_to_upper();
}
void password_check(Shape&) { drv::verify_password(canary_old); }
void boot_sector(Shape&) {
    drv::reload_boot_configuration_sector();
    drv::read_oem_version();
}
void token_state(Shape&) {
    std::uint32_t value = 0;
    char user[16];
    const auto handle = drv::shared_driver_handle();
    drv::get_smart_card_status(handle, &value);
    drv::get_user_id_by_token(handle, user);
}
void serial_number(Shape&) {
    std::array<std::uint8_t, 16> serial{};
    drv::get_serial_number(drv::shared_driver_handle(), serial.data(), serial.data() + 8);
}
void sso_data(Shape& shape) {
    std::array<std::uint8_t, 1024> sso{};
    drv::access_sso_data(drv::shared_driver_handle(), shape.byte() % 2u, 0, sso.data(), 761);
}
void authentication_mode(Shape&) {
    std::uint32_t value = 0;
    drv::get_authentication_mode(drv::shared_driver_handle(), &value);
}
void re_authentication(Shape&) {
    std::uint32_t status = 0;
    drv::re_authenticate(drv::shared_driver_handle(), canary_new, &status);
}
void active_policy(Shape& shape) {
    std::uint32_t value = 0;
    drv::report_active_policy(drv::shared_driver_handle(), shape.byte(), &value);
}
void supported_algorithm(Shape&) {
    drv::SupportedAlgorithm algorithm;
    drv::get_supported_algorithm(drv::shared_driver_handle(), &algorithm);
}

// Crypto services.
struct Material {
    std::array<std::uint8_t, 32> in{}, out{}, key{}, iv{};
    std::span<const std::uint8_t> input;
    explicit Material(Shape& shape) {
        in.fill(0x5A);
        input = std::span(in).first((shape.byte() % 4u + 1u) * 8u);
    }
    std::span<const std::uint8_t> key8() const { return std::span(key).first(8); }
    std::span<const std::uint8_t> key16() const { return std::span(key).first(16); }
    std::span<const std::uint8_t> iv8() const { return std::span(iv).first(8); }
};
void des(Shape& shape) {
    Material m(shape);
    if (shape.byte() % 2u) drv::des_encrypt(m.input, m.key8(), m.iv8(), 1, m.out);
    else drv::des_decrypt(m.input, m.key8(), m.iv8(), 0, m.out);
}
void extended_des(Shape& shape) {
    Material m(shape);
    if (shape.byte() % 2u) drv::extended_des_encrypt(m.input, m.key16(), m.iv8(), 1, m.out);
    else drv::extended_des_decrypt(m.input, m.key16(), m.iv8(), 1, m.out);
}
void random_numbers(Shape& shape) {
    std::array<std::uint8_t, 32> out{};
    std::array<std::uint8_t, 16> random{};
    drv::generate_random(std::span(out).first(shape.byte() % 33u));
    drv::get_random(random, shape.byte() % 20u);
}
void owf(Shape&) {
    std::array<std::uint8_t, 16> in{}, out{};
    drv::owf128(in, out);
}
void application_key(Shape& shape) {
    std::array<std::uint8_t, 24> plain{}, cipher{};
    plain.fill(0x11);
    cipher.fill(0xEE);
    const bool encrypt = shape.byte() % 2u;
    const std::uint32_t status = encrypt ? drv::encrypt_with_application_key(plain.data(), 24, cipher.data(), 24)
                                         : drv::decrypt_with_application_key(plain.data(), 24, cipher.data(), 24);
    if (status != 0) fail_if(!zero(cipher));  // nothing that failed passes for encrypted
}
void data_key(Shape& shape) {
    drv::RegisteredHandle handle;
    if (!handle.open()) return;
    Material m(shape);
    std::uint32_t status = 0;
    drv::SupportedAlgorithm algorithm;
    drv::get_supported_algorithm(handle.get(), &algorithm);
    const std::uint32_t blocks = static_cast<std::uint32_t>(m.input.size() / 8);
    if (shape.byte() % 2u)
        drv::encrypt_with_data_key(handle.get(), handle.process_id(), m.input, m.out, blocks, 0, drv::data_key_number,
                                   &status);
    else
        drv::decrypt_with_data_key(handle.get(), handle.process_id(), m.input, m.out, blocks, 0, drv::data_key_number,
                                   &status);
}

// Token crypto, on a registered handle as the card layers hold one.
template <class Operation>
void on_registered_handle(Operation operation) {
    drv::RegisteredHandle handle;
    if (handle.open()) operation(handle.get(), handle.process_id());
}
void token_des(Shape& shape) {
    on_registered_handle([&](auto h, auto pid) {
        Material m(shape);
        std::uint32_t length = 0;
        switch (shape.byte() % 4u) {
            case 0: drv::token_des_encrypt(h, pid, m.input, m.key8(), m.iv8(), 1, m.out, &length); break;
            case 1: drv::token_des_decrypt(h, pid, m.input, m.key8(), m.iv8(), 1, m.out, &length); break;
            case 2: drv::token_extended_des_encrypt(h, pid, m.input, m.key16(), m.iv8(), 1, m.out, &length); break;
            default: drv::token_extended_des_decrypt(h, pid, m.input, m.key16(), m.iv8(), 1, m.out, &length); break;
        }
        fail_if(length > m.out.size());
    });
}
void token_owf(Shape&) {
    on_registered_handle([&](auto h, auto pid) {
        std::array<std::uint8_t, 16> in{}, out{};
        std::uint32_t length = 0;
        drv::token_owf128(h, pid, in, out, &length);
    });
}
void token_mac(Shape& shape) {
    on_registered_handle([&](auto h, auto pid) {
        Material m(shape);
        std::array<std::uint8_t, 8> mac{};
        std::uint32_t length = 0;
        const auto data = std::span(m.in).first(shape.byte() % 33u);
        if (shape.byte() % 2u)
            drv::compute_mac(h, pid, data, m.key8(), m.iv8(), mac, &length);
        else
            drv::compute_mac3(h, pid, data, m.key8(), std::span(m.key).subspan(8, 8), std::span(m.key).subspan(16, 8),
                              m.iv8(), mac, &length);
    });
}
void card_secret(Shape& shape) {
    on_registered_handle([&](auto h, auto pid) {
        static constexpr std::uint8_t sso_area[] = {0xCE, 0x00, 0x07};
        static constexpr std::uint8_t certificate_area[] = {0xCE, 0x00, 0x10};
        dvx::token::CardKeys keys;
        dvx::token::get_card_secret(h, pid, shape.byte() % 2u ? certificate_area : sso_area, keys);
    });
}

// Password change.
void change_password(Shape& shape) {
    std::uint32_t result1 = 0, result2 = 0, status = 0, error = 0;
    if (shape.byte() % 2u)
        drv::change_password_v4("alice", canary_old, canary_new, &result1, &result2, &status, &error);
    else
        drv::change_password_v5("alice", canary_old, canary_new, &result1, &result2, &status, &error);
}
void change_by_token(Shape&) {
    std::uint32_t sub_status = 0;
    drv::change_password_by_token(drv::shared_driver_handle(), canary_old, canary_new, &sub_status);
    fail_if(std::strlen(drv::token_change_status_text(sub_status)) > 1024);
}
void change_strategy(Shape&) {
    std::uint8_t strategy = 0;
    if (drv::get_password_change_strategy(&strategy) == 0) drv::strategy_allows_change(strategy);
}
void change_info(Shape&) {
    std::array<std::uint8_t, drv::password_change_info_size> info{};
    info.fill(0xEE);
    if (drv::get_password_change_info(drv::shared_driver_handle(), info)) drv::change_info_allows_change(info);
    else fail_if(!zero(info));
}

// The exported EC, block-cipher and hash functions. Like any C interface they take the caller's
// lengths on trust, so the lengths the harness passes never exceed its buffers; the driver's
// answers are what varies.
struct EcMaterial {
    std::array<std::uint8_t, 65> public_key{};
    std::uint32_t public_length = 65;
    std::array<std::uint8_t, 32> hash{}, private_key{}, r{}, s{};
    std::array<std::uint8_t, 256> cipher{}, plain{};
    EcMaterial() { hash.fill(0x42); }
};
void ec_query_key(Shape& shape) {
    EcMaterial m;
    std::uint32_t length = static_cast<std::uint32_t>(shape.byte() % (m.public_key.size() + 1));
    drv::ec_query_predefined_public_key(shape.byte() % 4u, m.public_key.data(), &length);
}
void ec_dsa_generate(Shape& shape) {
    EcMaterial m;
    std::uint32_t part = static_cast<std::uint32_t>(shape.byte() % (m.r.size() + 1));
    if (shape.byte() % 2u)
        drv::ec_dsa_generate(m.hash.data(), 32, m.private_key.data(), 32, m.r.data(), m.s.data(), &part);
    else
        drv::ec_dsa_generate_predefined_key(m.hash.data(), shape.byte() % 40u, shape.byte() % 4u, m.r.data(), m.s.data(),
                                            &part);
}
void ec_dsa_verify(Shape& shape) {
    EcMaterial m;
    std::uint32_t v[5];
    for (auto& value : v) value = shape.le32();
    if (shape.byte() % 2u) drv::ec_dsa_verify(v[0], v[1], v[2], v[3], v[4], m.public_key.data(), shape.byte() % 66u);
    else drv::ec_dsa_verify_predefined_key(v[0], v[1], v[2], v[3], v[4], shape.byte() % 4u);
}
void ec_el_gamal(Shape& shape) {
    EcMaterial m;
    std::uint32_t length = shape.byte();
    switch (shape.byte() % 4u) {
        case 0: drv::ec_el_gamal_encrypt(m.hash.data(), 32, m.public_key.data(), 65, m.cipher.data(), &length); break;
        case 1: drv::ec_el_gamal_encrypt_predefined_key(m.hash.data(), 32, shape.byte() % 4u, m.cipher.data(), &length); break;
        case 2: drv::ec_el_gamal_decrypt(m.cipher.data(), shape.byte(), m.private_key.data(), 32, m.plain.data(), &length); break;
        default: drv::ec_el_gamal_decrypt_predefined_key(m.cipher.data(), shape.byte(), shape.byte() % 4u, m.plain.data(), &length); break;
    }
}
void ec_key_pair(Shape& shape) {
    std::array<std::uint8_t, 65> a{}, b{};
    std::uint32_t a_length = static_cast<std::uint32_t>(shape.byte() % (a.size() + 1));
    std::uint32_t b_length = static_cast<std::uint32_t>(shape.byte() % (b.size() + 1));
    drv::ec_generate_key_pair(a.data(), &a_length, b.data(), &b_length);
}
void ec_key_hash(Shape& shape) {
    std::array<std::uint8_t, 64> digest{};
    std::uint32_t length = shape.byte() % 65u;
    drv::ec_get_hash_of_ov_public_key(digest.data(), &length);
}
void block_cipher(Shape& shape) {
    EcMaterial m;
    std::uint32_t length = shape.byte();
    if (shape.byte() % 2u)
        drv::bc_cipher(m.hash.data(), 32, m.private_key.data(), shape.byte() % 33u, shape.byte() % 5u, shape.byte() % 2u,
                       m.cipher.data(), &length, m.r.data(), shape.byte() % 20u);
    else
        drv::bc_cipher_predefined_key(m.hash.data(), 32, shape.byte() % 5u, 4, shape.byte() % 2u, m.cipher.data(),
                                      &length, nullptr, 0);
}
void hash(Shape& shape) {
    EcMaterial m;
    std::array<std::uint8_t, 64> digest{};
    std::uint32_t length = shape.byte() % 65u;
    drv::calculate_hash(shape.byte() % 3u, m.hash.data(), shape.byte() % 33u, digest.data(), &length);
}

// The accounts on a "Bastion" or "Roamer" token, which the driver's single sign-on data command
// carries, as the single sign-on store loads and saves them.
void token_accounts(Shape& shape) {
    std::vector<std::uint8_t> blob(dvx::sso::sso_blob_size);
    if (shape.byte() % 2u) {
        dvx::sso::load_sso_from_token("Bastion", blob.data(), dvx::sso::sso_blob_size);
    } else {
        dvx::sso::update_gina_data(blob.data(), dvx::sso::sso_blob_size, u"bob", canary_account16, u"CORP", 7, 1);
        std::vector<std::uint8_t> stored(dvx::sso::sso_blob_size);
        dvx::sso::save_sso_to_token("Bastion", blob.data(), dvx::sso::sso_blob_size, stored.data());
    }
    dvx::sso::clear_sso_state();
}

// Fingerprint data.
void fingerprint_load(Shape& shape) {
    std::array<std::uint8_t, 256> small{};
    std::uint32_t size = shape.byte();
    drv::load_fingerprint_data(shape.byte() % 2u ? small.data() : nullptr, &size);
}
void fingerprint_available(Shape&) { dvx::fingerprint::fingerprint_data_available(); }
void fingerprint_verification(Shape& shape) {
    int match = 2;
    const int use_cache = shape.byte() % 2 == 1 ? 1 : 0;
    if (shape.byte() % 2u) dvx::fingerprint::verify_fingerprint(&match, use_cache);
    else dvx::fingerprint::verify_fingerprint_strict(&match, use_cache);
    fail_if(match != 0 && match != 1);
}

struct Operation {
    const char* edition;
    void (*run)(Shape& shape);
    bool fingerprint = false;
};

const Operation operations[] = {
    // 0-15 queries
    {"Software", platform_name}, {"Software", user_id}, {"Software", generation}, {"Software", logon_verifier},
    {"Software", keys_by_tag}, {"Software", policy}, {"Software", case_conversion}, {"Software", password_check},
    {"Software", boot_sector}, {"Bastion", token_state}, {"Bastion", serial_number}, {"Bastion", sso_data},
    {"BIO", authentication_mode}, {"Bastion", re_authentication}, {"Bastion", active_policy},
    {"Software", supported_algorithm},
    // 16-21 crypto services
    {"Software", des}, {"Software", extended_des}, {"Software", random_numbers}, {"Software", owf},
    {"Software", application_key}, {"Software", data_key},
    // 22-25 token crypto
    {"E-Tessera", token_des}, {"E-Tessera", token_owf}, {"E-Tessera", token_mac}, {"E-Tessera", card_secret},
    // 26-29 password change
    {"Software", change_password}, {"Roamer", change_by_token}, {"Software", change_strategy},
    {"Roamer", change_info},
    // 30-37 exports
    {"Software", ec_query_key}, {"Software", ec_dsa_generate}, {"Software", ec_dsa_verify},
    {"Software", ec_el_gamal}, {"Software", ec_key_pair}, {"Software", ec_key_hash}, {"Software", block_cipher},
    {"Software", hash},
    // 38-40 fingerprint data
    {"BIO", fingerprint_load, true}, {"BIO", fingerprint_available, true}, {"BIO", fingerprint_verification, true},
    // 41 the accounts on a driver-carried token
    {"Bastion", token_accounts},
};

constexpr const char* editions[] = {"Software", "E-Tessera", "BIO", "Bastion", "Roamer"};

std::size_t edition_index(const char* edition) {
    for (std::size_t i = 0; i < std::size(editions); ++i)
        if (std::string_view(editions[i]) == edition) return i;
    return 0;
}

// The fingerprint framework stand-in where the harness is built with it (the fuzz build; the
// unit test that runs this harness has none: the verification then stops at the framework).
#ifdef DVX_FUZZ_WITH_FRAMEWORK
using Framework = std::shared_ptr<dvx::sim::bioapi::StandIn>;
Framework install_framework() { return dvx::sim::bioapi::install(); }
void reset_framework(const Framework& f) { f->reset(); }
bool framework_balanced(const Framework& f) { return f->balanced(); }
#else
using Framework = std::shared_ptr<int>;
Framework install_framework() { return nullptr; }
void reset_framework(const Framework&) {}
bool framework_balanced(const Framework&) { return true; }
#endif

struct Setup {
    std::shared_ptr<fuzz::PerturbedDriver> drivers[std::size(editions)];
    Framework framework;
    dvx::host::Machine* machine = nullptr;
};

// The drivers of every family, installed on the current machine (the fuzz machine, or the one a
// unit test that runs this harness installed).
Setup& setup() {
    static Setup s;
    dvx::host::Machine* current = &dvx::host::machine();
    if (s.machine != current) {
        s.machine = current;
        for (std::size_t i = 0; i < std::size(editions); ++i) {
            s.drivers[i] = fuzz::PerturbedDriver::install(dvx::sim::secdrv::demo_config(editions[i]));
            // The verification allocates (and zeroes) as much as the driver says its fingerprint
            // data needs, before asking for the data: sizes of gigabytes only measure how long
            // the host takes to zero them, so the harness keeps them to a megabyte.
            s.drivers[i]->limit_word(dvx::sim::secdrv::QRVSEC_LOAD_FINGERPRINT_DATA, dvx::driver::machine_layout::fingerprint_size,
                                     1u << 20);
        }
        s.framework = install_framework();
    }
    return s;
}

// What an operation leaves in the module's process-wide state, forgotten after each input (the
// shared driver handle closed with it). The fingerprint cache (7000 bytes, wiped) is touched only
// by the fingerprint operations.
void reset_module_state(const Operation& operation) {
    drv::reset_driver_state();
    dvx::token::reset_token_state();
    dvx::logon::reset_logon_state();
    if (operation.fingerprint) dvx::fingerprint::reset_fingerprint_state();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::install_fuzz_machine(fuzz::Log::in_memory);
    fuzz::use_replayable_random();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::begin_input();
    fuzz::restart_random();
    Setup& s = setup();
    fuzz::Cursor in(data, size);
    const Operation& operation = operations[in.byte() % std::size(operations)];
    // A few bytes that shape the call (lengths, key numbers), then the driver's answers.
    std::array<std::uint8_t, 24> shape_bytes{};
    in.fill(shape_bytes);
    Shape shape(shape_bytes.data(), shape_bytes.size());
    const auto& driver = s.drivers[edition_index(operation.edition)];
    driver->begin(&in);
    dvx::host::machine().register_device(dvx::sim::secdrv::device_name, driver);
    if (operation.fingerprint && s.framework) reset_framework(s.framework);

    operation.run(shape);

    reset_module_state(operation);
    fail_if(fuzz::leaked(canary_old, data, size) || fuzz::leaked(canary_new, data, size) ||
            fuzz::leaked(canary_account, data, size));
    fail_if(dvx::host::open_device_handles() != 0);
    fail_if(dvx::host::live_buffer_addresses() != 0);
    fail_if(s.framework && !framework_balanced(s.framework));
    driver->begin(nullptr);
    fuzz::end_input();
    return 0;
}
