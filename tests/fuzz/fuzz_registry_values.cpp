// libFuzzer harness: the registry values the module reads, as whatever an administrator, an
// older release or another program left there. The first byte picks the value, the second its
// type (string, expandable string, binary, number, multi-string, none, 64-bit number, or a type
// no reader expects), the rest is its data. Then the value's readers run:
//   the SSO store (Accounts, stored as it is, or as the plain blob the harness encrypts with the
//   driver's application key, as the module stores it), the default user (DefaultUser), the
//   legacy migration (the provider key's DefaultUser and Credential), the provider values
//   (DisableSSO, DisableScreenLock, AuthenticationAfterLogOff), the usage scenario kept in the
//   volatile key, the transport key, the OWF keys, the reader name and the custom logo path
//   (shown by the password prompt), and the Debug switch.
// Whatever the value holds, nothing is read or written past a buffer; a key setting is taken
// exactly when it is binary and of its size (else the default applies); the reader device is
// the one the value names, or the default; the password of an account the harness adds to the
// plain blob never reaches the log; and the registry is left as it was found.
#include <algorithm>
#include <cctype>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/password_dialogs.h"
#include "driver/crypto/app_key_crypto.h"
#include "driver/crypto/builtin_keys.h"
#include "driver/crypto/owf_keys.h"
#include "driver/transport/driver_state.h"
#include "fuzz_agreed.h"
#include "fuzz_card.h"
#include "fuzz_setup.h"
#include "logon/default_user.h"
#include "logon/legacy_migration.h"
#include "logon/logon_policy.h"
#include "logon/logon_state.h"
#include "platform/registry.h"
#include "provider/usage_scenario.h"
#include "secdrv/secdrv_sim.h"
#include "sso/sso_registry.h"
#include "sso/sso_store.h"
#include "token/reader_channel.h"
#include "token/token_state.h"
#include "token/transport_key.h"
#include "util/registry.h"

namespace {

using fuzz::fail_if;
namespace sso = dvx::sso;
constexpr std::uint32_t hklm = dvx::platform::hkey_local_machine;
constexpr const char* named_reader = "FuzzReader";
constexpr const char* account_password = "Kanarie-3Ws!";
constexpr const char16_t* account_password16 = u"Kanarie-3Ws!";


// A device that counts its opens and answers every reader frame with success.
class CountingReader : public dvx::host::Device {
public:
    int opens = 0;
    std::unique_ptr<dvx::host::DeviceConnection> open(std::uint32_t* error) override {
        ++opens;
        return inner_.open(error);
    }

private:
    fuzz::ScriptedReader inner_;
};

struct Setup {
    std::shared_ptr<CountingReader> named = std::make_shared<CountingReader>();
    std::shared_ptr<CountingReader> standard = std::make_shared<CountingReader>();
};

Setup& setup() {
    static Setup s = [] {
        Setup made;
        dvx::sim::secdrv::install(dvx::sim::secdrv::demo_config("Software"));
        dvx::host::machine().register_device(std::string("\\\\.\\") + named_reader, made.named);
        dvx::host::machine().register_device(dvx::token::reader_device, made.standard);
        return made;
    }();
    return s;
}

struct Value {
    std::string key;
    const char* name;
    void (*read)(const std::vector<std::uint8_t>& data, std::uint32_t type);
};

void read_accounts(const std::vector<std::uint8_t>&, std::uint32_t) {
    std::vector<std::uint8_t> blob(sso::sso_blob_size, 0xEE);
    if (sso::load_sso_data(blob.data(), sso::sso_blob_size) != 0) return;
    std::uint32_t index = 0;
    sso::parse_sso_blob(blob.data(), sso::sso_blob_size, nullptr, &index);
    fail_if(sso::sso_account_count() > sso::sso_max_accounts);
    sso::select_default_sso_account(&index);
    fail_if(index > sso::sso_account_count());
}

void read_default_user(const std::vector<std::uint8_t>&, std::uint32_t) {
    std::array<char16_t, 512> user{};
    user.fill(u'#');
    dvx::logon::get_default_user(user.data(), sizeof user);
    fail_if(std::find(user.begin(), user.end(), u'\0') == user.end());
}

void migrate(const std::vector<std::uint8_t>&, std::uint32_t) { dvx::logon::migrate_legacy_values(); }

void provider_values(const std::vector<std::uint8_t>&, std::uint32_t) {
    dvx::logon::sso_disabled();
    dvx::logon::screen_lock_disabled();
    dvx::logon::authentication_after_logoff();
    dvx::logon::read_provider_value(dvx::logon::value_disable_sso);
}

void usage_scenario(const std::vector<std::uint8_t>&, std::uint32_t) {
    dvx::provider::get_usage_scenario();
}

bool setting_taken(const std::vector<std::uint8_t>& data, std::uint32_t type, std::size_t size) {
    return type == dvx::platform::reg_binary && data.size() == size;
}

void transport_key(const std::vector<std::uint8_t>& data, std::uint32_t type) {
    const auto key = dvx::token::transport_key();
    if (setting_taken(data, type, key.size())) fail_if(!std::equal(key.begin(), key.end(), data.begin()));
    else fail_if(key != dvx::token::default_transport_key);
}

template <int Index>
void owf_key(const std::vector<std::uint8_t>& data, std::uint32_t type) {
    const auto key = dvx::driver::owf_key(Index);
    if (setting_taken(data, type, key.size())) fail_if(!std::equal(key.begin(), key.end(), data.begin()));
    else fail_if(key != dvx::driver::default_owf_keys[Index]);
}

void reader_name(const std::vector<std::uint8_t>& data, std::uint32_t) {
    Setup& s = setup();
    s.named->opens = s.standard->opens = 0;
    dvx::platform::Handle handle = dvx::platform::invalid_handle;
    if (dvx::token::open_card_reader(&handle)) dvx::token::close_card_reader(handle);
    std::string name(data.begin(), std::find(data.begin(), data.end(), std::uint8_t{0}));
    std::transform(name.begin(), name.end(), name.begin(), [](char c) { return static_cast<char>(std::tolower(c)); });
    // The device the value names when it names one (in a value that fits the module's 256
    // bytes), else the standard one, opened once.
    fail_if(s.named->opens + s.standard->opens > 1);
    if (name == "fuzzreader" && data.size() <= 256) fail_if(s.named->opens != 1);
}

void custom_logo(const std::vector<std::uint8_t>&, std::uint32_t) { dvx::dialogs::prompt_password("Password:"); }

void debug_switch(const std::vector<std::uint8_t>&, std::uint32_t) { dvx::diag::debug_line("%s", "debug line"); }

// In the order of fuzz::RegistryRow.
const std::vector<Value>& values() {
    static const std::vector<Value> table = [] {
        const std::string provider = dvx::util::key_provider;
        return std::vector<Value>{
            {sso::sso_registry_key(), sso::sso_value_name, read_accounts},
            {sso::sso_registry_key(), sso::sso_value_name, read_accounts},  // the plain blob, encrypted
            {dvx::logon::per_user_key(), "DefaultUser", read_default_user},
            {provider, "DefaultUser", migrate},
            {provider, "Credential", migrate},
            {provider, dvx::logon::value_disable_sso, provider_values},
            {provider, dvx::logon::value_disable_screen_lock, provider_values},
            {provider, dvx::logon::value_authentication_after_logoff, provider_values},
            {dvx::util::key_after_reboot, "Usage Scenario", usage_scenario},
            {dvx::util::key_dorvanix, dvx::token::transport_key_value_name, transport_key},
            {dvx::util::key_dorvanix, "OwfKey1", owf_key<0>},
            {dvx::util::key_dorvanix, "OwfKey4", owf_key<3>},
            {dvx::token::reader_service_key, dvx::token::reader_name_value, reader_name},
            {provider, "Logo", custom_logo},
            {dvx::util::key_brenhold, "Debug", debug_switch},
        };
    }();
    return table;
}


// The whole registry the harness and the module touch goes after each input.
void forget_registry() {
    auto& registry = dvx::host::machine().registry();
    registry.remove_key(hklm, dvx::util::key_brenhold);
    registry.remove_key(hklm, "System\\CurrentControlSet\\Services\\Brenhold");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::install_fuzz_machine(fuzz::Log::in_memory).set_computer_name("PC1");
    setup();
    fail_if(values().size() != fuzz::registry_rows);
    forget_registry();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 2 + 2 * sso::sso_blob_size) return 0;
    fuzz::begin_input();
    fuzz::Cursor in(data, size);
    const std::size_t row = in.byte() % values().size();
    const Value& value = values()[row];
    const std::uint32_t type = fuzz::registry_types[in.byte() % std::size(fuzz::registry_types)];
    const auto rest = in.rest();
    std::vector<std::uint8_t> bytes(rest.begin(), rest.end());

    if (row == fuzz::row_usage_scenario) dvx::provider::set_usage_scenario(7);  // the kept scenario is off the scale
    std::vector<std::uint8_t> stored = bytes;
    if (row == fuzz::row_accounts_plain) {
        // An account of the harness's own joins the input's, so that a password is known to be
        // in the store (update_gina_data leaves a blob it cannot read as it was); the blob, cut
        // to whole blocks, is stored encrypted with the application key as the module stores it.
        std::vector<std::uint8_t> plain = bytes;
        plain.resize(std::max<std::size_t>(plain.size(), sso::sso_blob_size));
        sso::update_gina_data(plain.data(), static_cast<std::uint32_t>(plain.size()), u"canary", account_password16,
                              u"CORP", 9, 1);
        sso::clear_sso_state();
        plain.resize((plain.size() + 7) / 8 * 8);
        stored.assign(plain.size(), 0);
        if (dvx::driver::encrypt_with_application_key(plain.data(), static_cast<std::uint32_t>(plain.size()),
                                                      stored.data(), static_cast<std::uint32_t>(stored.size())) != 0)
            stored.clear();
        bytes = std::move(plain);
    }
    dvx::host::machine().registry().set(hklm, value.key, value.name, type, stored);

    value.read(bytes, type);
    fail_if(fuzz::leaked(account_password, data, size));

    if (row == fuzz::row_usage_scenario) dvx::provider::set_usage_scenario(0);
    forget_registry();
    sso::clear_sso_state();
    dvx::logon::reset_logon_state();
    dvx::token::reset_token_state();
    dvx::driver::reset_driver_state();
    fail_if(dvx::host::open_device_handles() != 0 || dvx::host::open_registry_keys() != 0);
    fuzz::end_input();
    return 0;
}
