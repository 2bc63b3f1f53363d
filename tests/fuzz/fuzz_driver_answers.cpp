// libFuzzer harness: a security driver whose every answer comes from the fuzzer's bytes. Each
// request either fails (DeviceIoControl error) or gets its status and output fields, and the
// buffers it names, overwritten with input bytes; the queries, the low-level queries, the disk
// read and the crypto wrappers must read nothing past a buffer and write nothing past one.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "diag/error_text.h"
#include "driver/transport/channel.h"
#include "driver/exports/crypto_exports.h"
#include "driver/crypto/crypto_services.h"
#include "driver/crypto/data_key.h"
#include "driver/transport/driver_state.h"
#include "driver/queries/queries.h"
#include "platform/host/machine.h"
#include "util/bytes.h"

namespace {

namespace drv = dvx::driver;

class Cursor {
public:
    Cursor(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool empty() const { return offset_ >= size_; }
    std::uint8_t byte() { return empty() ? 0 : data_[offset_++]; }
    void fill(std::span<std::uint8_t> out) {
        const std::size_t n = std::min(out.size(), size_ - std::min(offset_, size_));
        std::copy_n(data_ + offset_, n, out.begin());
        offset_ += n;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t offset_ = 0;
};

// Where a command names a buffer the driver writes: address offset, capacity offset and width.
struct OutputField {
    std::uint32_t command;
    std::size_t address;
    std::size_t capacity;
    bool capacity_is_u16;
};
constexpr OutputField output_fields[] = {
    {drv::QRVSEC_GET_DATA_BY_TAG, 12, 10, true},
    {drv::QRVSEC_LOW_LEVEL_COMMAND, 32, 24, false},
    {drv::QRVSEC_LOAD_FINGERPRINT_DATA, 8, 12, false},
    {drv::QRVSEC_CRYPTO_OPERATION, 60, 56, false},
    {drv::QRVSEC_READ_BOOT_DATA, 12, 16, false},
    {drv::QRVSEC_READ_DISK_RAW_SECTORS, 12, 16, false},
    {drv::QRVSEC_CALCULATE_HASH, 20, 24, false},
    {drv::QRVSEC_EC_QUERY_PUBLIC_KEY, 12, 16, false},
};

class FuzzConnection : public dvx::host::DeviceConnection {
public:
    explicit FuzzConnection(std::shared_ptr<Cursor> cursor) : cursor_(std::move(cursor)) {}
    bool control(std::uint32_t, std::span<std::uint8_t> block, std::uint32_t* error) override {
        const std::uint8_t mode = cursor_->byte();
        if (cursor_->empty() || mode % 16 == 0) {
            *error = 31;
            return false;
        }
        const std::uint32_t command = dvx::util::load_le32(block.data());
        for (const auto& field : output_fields) {
            if (field.command != command) continue;
            const std::uint32_t address = dvx::util::load_le32(block.data() + field.address);
            const std::uint32_t capacity = field.capacity_is_u16 ? dvx::util::load_le16(block.data() + field.capacity)
                                                                 : dvx::util::load_le32(block.data() + field.capacity);
            auto buffer = dvx::host::resolve_buffer(address, capacity);
            if (!buffer.empty() && dvx::host::buffer_is_writable(address)) cursor_->fill(buffer);
        }
        // Status and output fields: a short answer keeps the status 0 most of the time.
        std::array<std::uint8_t, 60> answer{};
        cursor_->fill(std::span(answer).first(std::min<std::size_t>(answer.size(), mode)));
        if (mode & 0x10) std::fill_n(answer.begin(), 4, std::uint8_t{0});
        std::copy(answer.begin(), answer.end(), block.begin() + 4);
        return true;
    }

private:
    std::shared_ptr<Cursor> cursor_;
};

class FuzzDevice : public dvx::host::Device {
public:
    explicit FuzzDevice(std::shared_ptr<Cursor> cursor) : cursor_(std::move(cursor)) {}
    std::unique_ptr<dvx::host::DeviceConnection> open(std::uint32_t* /*error*/) override {
        return std::make_unique<FuzzConnection>(cursor_);
    }

private:
    std::shared_ptr<Cursor> cursor_;
};

void run_queries() {
    char user_id[17];
    drv::get_user_id(user_id);
    std::array<std::uint8_t, 72> keys{};
    drv::dvx_get_logon_verifier(keys.data(), keys.data() + 16, keys.data() + 32);
    drv::get_user_keys_by_tag(0x78CE, keys.data(), keys.data() + 24, keys.data() + 48);
    std::array<std::uint32_t, 2> policy{};
    drv::get_policy(policy);
    drv::get_platform_name();
    drv::password_to_lower();
    drv::user_id_to_upper();
    drv::verify_password("password");
    std::array<std::uint8_t, 64> finger{};
    std::uint32_t size = finger.size();
    drv::load_fingerprint_data(finger.data(), &size);
    size = 0;
    drv::load_fingerprint_data(nullptr, &size);
    drv::reload_boot_configuration_sector();
    drv::read_oem_version();
}

void run_low_level() {
    const auto handle = drv::shared_driver_handle();
    std::uint32_t value = 0;
    drv::get_smart_card_status(handle, &value);
    char token_user[16];
    drv::get_user_id_by_token(handle, token_user);
    std::array<std::uint8_t, 16> serial{};
    drv::get_serial_number(handle, serial.data(), serial.data() + 8);
    std::array<std::uint8_t, 100> sso{};
    drv::access_sso_data(handle, drv::sso_operation_read, 0, sso.data(), sso.size());
    drv::get_authentication_mode(handle, &value);
    drv::re_authenticate(handle, "password", &value);
    drv::report_active_policy(handle, drv::policy_disable_screen_lock, &value);
    std::array<std::uint8_t, 32> data{}, out{};
    drv::encrypt_with_data_key(handle, 0, data, out, 4, 0, drv::data_key_number, &value);
}

void run_crypto() {
    std::array<std::uint8_t, 16> in{}, out{};
    drv::owf128(in, out);
    drv::get_random(out, 16);
    std::array<std::uint8_t, 32> digest{};
    std::uint32_t length = digest.size();
    drv::calculate_hash(1, in.data(), in.size(), digest.data(), &length);
    std::array<std::uint8_t, 65> key{};
    length = key.size();
    drv::ec_query_predefined_public_key(0, key.data(), &length);
    length = 0;
    drv::bc_cipher_predefined_key(in.data(), in.size(), 1, 1, 1, out.data(), &length, nullptr, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto cursor = std::make_shared<Cursor>(data, size);
    auto& machine = dvx::host::machine();
    machine.register_device(drv::security_device_name, std::make_shared<FuzzDevice>(cursor));
    drv::reset_driver_state();
    dvx::diag::clear_error_text();
    run_queries();
    run_low_level();
    run_crypto();
    drv::reset_driver_state();
    machine.unregister_device(drv::security_device_name);
    return 0;
}
