/*
 * Reads the file size out of a SELECT answer: checks the 6F header and its length byte, then walks
 * the nested data objects and keeps the two-byte value of the size tag that the OS version
 * selects.
 */
#include "token/fci.h"

#include "util/byte_cursor.h"

namespace dvx::token {

namespace {
constexpr std::uint8_t tag_fci = 0x6F;
constexpr std::uint8_t tag_size_old_os = 0x81;
constexpr std::uint8_t tag_size = 0x80;
constexpr std::size_t min_fci_length = 3;
}  // namespace

FciStatus parse_fci_file_size(std::span<const std::uint8_t> answer, std::uint32_t os_version, std::uint32_t* size) {
    *size = 0;
    util::ByteReader r(answer);
    if (r.u8() != tag_fci || !r.ok()) return FciStatus::no_fci;
    const std::uint8_t length = r.u8();
    if (!r.ok() || length < min_fci_length) return FciStatus::no_fci;
    util::ByteReader objects = r.sub(length);
    if (!objects.ok()) return FciStatus::malformed;
    // OS versions 1 to 4 look for tag 81; version 0 and versions 5 upward look for tag 80.
    const std::uint8_t wanted = os_version >= 1 && os_version <= 4 ? tag_size_old_os : tag_size;
    std::uint32_t found = 0;
    while (!objects.at_end()) {
        const std::uint8_t tag = objects.u8();
        const std::uint8_t object_length = objects.u8();
        util::ByteReader value = objects.sub(object_length);
        if (!objects.ok()) return FciStatus::malformed;
        // A size tag of any other length is skipped, and a later matching object overwrites an
        // earlier one.
        if (tag == wanted && object_length == 2) found = value.be16();
    }
    *size = found;
    return FciStatus::ok;
}

}  // namespace dvx::token
