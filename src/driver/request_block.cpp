// The request block's field access over little-endian bytes.
#include "driver/request_block.h"

#include "util/bytes.h"
#include "util/wipe.h"

namespace dvx::driver {

namespace {
// True when the whole range lies in the block; comparing length with size minus offset cannot
// overflow, and offset equal to qrvsec_req_size with length 0 passes as an empty range.
constexpr bool fits(std::size_t offset, std::size_t length) {
    return offset <= qrvsec_req_size && length <= qrvsec_req_size - offset;
}
}  // namespace

// Wipes the bytes so request contents do not remain in freed memory.
qrvsec_req::~qrvsec_req() { util::secure_wipe(bytes_.data(), bytes_.size()); }

// Every field other than the command at 0 and the preset at 4 starts as zero.
void qrvsec_req::prepare(std::uint32_t command, std::uint32_t preset) noexcept {
    clear();
    set_u32(0, command);
    set_u32(4, preset);
}

// An out-of-range read yields 0, and the setters below ignore out-of-range writes.
std::uint32_t qrvsec_req::u32(std::size_t offset) const noexcept {
    return fits(offset, 4) ? util::load_le32(bytes_.data() + offset) : 0;
}

std::uint16_t qrvsec_req::u16(std::size_t offset) const noexcept {
    return fits(offset, 2) ? util::load_le16(bytes_.data() + offset) : 0;
}

void qrvsec_req::set_u32(std::size_t offset, std::uint32_t value) noexcept {
    if (fits(offset, 4)) util::store_le32(bytes_.data() + offset, value);
}

void qrvsec_req::set_u16(std::size_t offset, std::uint16_t value) noexcept {
    if (fits(offset, 2)) util::store_le16(bytes_.data() + offset, value);
}

// An out-of-range field comes back as an empty span, so callers check its size.
std::span<std::uint8_t> qrvsec_req::field(std::size_t offset, std::size_t length) noexcept {
    if (!fits(offset, length)) return {};
    return {bytes_.data() + offset, length};
}

std::span<const std::uint8_t> qrvsec_req::field(std::size_t offset, std::size_t length) const noexcept {
    if (!fits(offset, length)) return {};
    return {bytes_.data() + offset, length};
}

}  // namespace dvx::driver
