// The request block of the security driver: 870 bytes that the driver reads and writes in place,
// a u32 command, a u32 status and a parameter area whose layout depends on the command. Every
// field is read and written as little-endian bytes at its offset.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace dvx::driver {

inline constexpr const char* security_device_name = "\\\\.\\DuvidOR";
inline constexpr std::uint32_t security_control_code = 0x8CE13394;
inline constexpr std::size_t qrvsec_req_size = 870;

// Status presets: what the status field holds when the driver did not process the block.
inline constexpr std::uint32_t preset_direct = 0xFFFFFFFF;
inline constexpr std::uint32_t preset_low_level = 99;

// Command codes.
inline constexpr std::uint32_t QRVSEC_GET_PLATFORM_NAME = 0x00000007;
inline constexpr std::uint32_t QRVSEC_ASSIGN_PROCESS_ID = 0x00000010;
inline constexpr std::uint32_t QRVSEC_RELEASE_PROCESS_ID = 0x00000011;
inline constexpr std::uint32_t QRVSEC_LOW_LEVEL_COMMAND = 0x00000810;
inline constexpr std::uint32_t QRVSEC_EC_CREATE_CONTEXT = 0x00002021;
inline constexpr std::uint32_t QRVSEC_EC_DELETE_CONTEXT = 0x00002022;
inline constexpr std::uint32_t QRVSEC_EC_SET_PRIVATE_KEY = 0x00002023;
inline constexpr std::uint32_t QRVSEC_EC_SET_PUBLIC_KEY = 0x00002024;
inline constexpr std::uint32_t QRVSEC_EC_GENERATE_KEY_PAIR = 0x00002025;
inline constexpr std::uint32_t QRVSEC_EC_EL_GAMAL_ENCRYPT = 0x00002026;
inline constexpr std::uint32_t QRVSEC_EC_EL_GAMAL_DECRYPT = 0x00002027;
inline constexpr std::uint32_t QRVSEC_EC_DSA_GENERATE = 0x00002028;
inline constexpr std::uint32_t QRVSEC_EC_DSA_VERIFY = 0x00002029;
inline constexpr std::uint32_t QRVSEC_EC_GET_HASH_OF_KEY = 0x0000202A;
inline constexpr std::uint32_t QRVSEC_BC_CREATE_CONTEXT = 0x0000202B;
inline constexpr std::uint32_t QRVSEC_BC_DELETE_CONTEXT = 0x0000202C;
inline constexpr std::uint32_t QRVSEC_BC_SET_KEY = 0x0000202D;
inline constexpr std::uint32_t QRVSEC_BC_CIPHER = 0x0000202E;
inline constexpr std::uint32_t QRVSEC_CALCULATE_HASH = 0x00002030;
inline constexpr std::uint32_t QRVSEC_EC_QUERY_PUBLIC_KEY = 0x00002032;
inline constexpr std::uint32_t QRVSEC_CRYPTO_OPERATION = 0x00050000;
inline constexpr std::uint32_t QRVSEC_GET_DATA_BY_TAG = 0xCE010025;
inline constexpr std::uint32_t QRVSEC_OPEN_DISK = 0xCE01002A;
inline constexpr std::uint32_t QRVSEC_ACQUIRE_PROTECTED_SECTORS = 0xCE01002B;
inline constexpr std::uint32_t QRVSEC_READ_DISK_RAW_SECTORS = 0xCE01002C;
inline constexpr std::uint32_t QRVSEC_WRITE_DISK_RAW_SECTORS = 0xCE01002D;
inline constexpr std::uint32_t QRVSEC_RELEASE_PROTECTED_SECTORS = 0xCE01002E;
inline constexpr std::uint32_t QRVSEC_CLOSE_DISK = 0xCE01002F;
inline constexpr std::uint32_t QRVSEC_AES_OPERATION = 0xCE010041;
inline constexpr std::uint32_t QRVSEC_DES_OPERATION = 0xCE010042;
inline constexpr std::uint32_t QRVSEC_CHANGE_PASSWORD_V4 = 0xCE010043;
inline constexpr std::uint32_t QRVSEC_GET_CASE_CONVERSION = 0xCE010047;
inline constexpr std::uint32_t QRVSEC_VERIFY_PASSWORD = 0xCE010048;
inline constexpr std::uint32_t QRVSEC_CHANGE_PASSWORD = 0xCE01004A;
inline constexpr std::uint32_t QRVSEC_ACQUIRE_BOOT_DATA_LOCK = 0xCE01004C;
inline constexpr std::uint32_t QRVSEC_RELEASE_BOOT_DATA_LOCK = 0xCE01004D;
inline constexpr std::uint32_t QRVSEC_READ_BOOT_DATA = 0xCE01004E;
inline constexpr std::uint32_t QRVSEC_CHECK_BOOT_DATA_DISK = 0xCE010050;
inline constexpr std::uint32_t QRVSEC_LOAD_FINGERPRINT_DATA = 0xCE010059;
inline constexpr std::uint32_t QRVSEC_GET_PASSWORD_CHANGE_STRATEGY = 0xCE01005A;

// Driver statuses the code itself names.
inline constexpr std::uint32_t status_invalid_data = 0x8093;
inline constexpr std::uint32_t status_no_pre_boot_data = 0x8094;
// The answer to a command or tag the driver does not know (an older driver generation).
inline constexpr std::uint32_t status_invalid_function = 0x80EE;
inline constexpr std::uint32_t status_buffer_too_small = 0xC0000023;

// One request block. A field that would not fit in the block is a programming error: checked
// builds (debug, DVX_CHECKED) abort on it; release builds read it as zero and ignore the write,
// so a wrong offset can never reach past the block. The block is wiped when it goes out of
// scope: some commands carry passwords in it.
class qrvsec_req {
public:
    qrvsec_req() noexcept { clear(); }
    ~qrvsec_req();
    qrvsec_req(const qrvsec_req&) = delete;
    qrvsec_req& operator=(const qrvsec_req&) = delete;

    void clear() noexcept { bytes_.fill(0); }
    // Clears the block and sets the command and the status preset.
    void prepare(std::uint32_t command, std::uint32_t preset) noexcept;

    std::uint32_t qrvsec_cmd() const noexcept { return u32(0); }
    std::uint32_t qrvsec_status() const noexcept { return u32(4); }

    std::uint32_t u32(std::size_t offset) const noexcept;
    std::uint16_t u16(std::size_t offset) const noexcept;
    void set_u32(std::size_t offset, std::uint32_t value) noexcept;
    void set_u16(std::size_t offset, std::uint16_t value) noexcept;
    // A window of the parameter area; empty when it would not fit.
    std::span<std::uint8_t> field(std::size_t offset, std::size_t length) noexcept;
    std::span<const std::uint8_t> field(std::size_t offset, std::size_t length) const noexcept;

    std::span<std::uint8_t> raw() noexcept { return bytes_; }

private:
    std::array<std::uint8_t, qrvsec_req_size> bytes_;
};

}  // namespace dvx::driver
