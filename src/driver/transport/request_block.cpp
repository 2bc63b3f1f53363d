// The request block's field access through the byte cursor. A field that does not fit in the
// block is a wrong offset in the code: checked builds stop at it, release builds read zero and
// drop the write.
#include "driver/transport/request_block.h"

#include "util/byte_cursor.h"
#include "util/check.h"
#include "util/wipe.h"

namespace dvx::driver {

namespace {
constexpr bool fits(std::size_t offset, std::size_t length) {
    return offset <= qrvsec_req_size && length <= qrvsec_req_size - offset;
}
}  // namespace

qrvsec_req::~qrvsec_req() { util::secure_wipe(bytes_.data(), bytes_.size()); }

void qrvsec_req::prepare(std::uint32_t command, std::uint32_t preset) noexcept {
    clear();
    set_u32(0, command);
    set_u32(4, preset);
}

std::uint32_t qrvsec_req::u32(std::size_t offset) const noexcept {
    DVX_CHECK(fits(offset, 4), "request block read past its end");
    util::ByteReader r(bytes_);
    return r.seek(offset).le32();
}

std::uint16_t qrvsec_req::u16(std::size_t offset) const noexcept {
    DVX_CHECK(fits(offset, 2), "request block read past its end");
    util::ByteReader r(bytes_);
    return r.seek(offset).le16();
}

void qrvsec_req::set_u32(std::size_t offset, std::uint32_t value) noexcept {
    DVX_CHECK(fits(offset, 4), "request block write past its end");
    util::ByteWriter w(bytes_);
    w.seek(offset).le32(value);
}

void qrvsec_req::set_u16(std::size_t offset, std::uint16_t value) noexcept {
    DVX_CHECK(fits(offset, 2), "request block write past its end");
    util::ByteWriter w(bytes_);
    w.seek(offset).le16(value);
}

std::span<std::uint8_t> qrvsec_req::field(std::size_t offset, std::size_t length) noexcept {
    DVX_CHECK(fits(offset, length), "request block field past its end");
    util::ByteWriter w(bytes_);
    return w.seek(offset).reserve(length);
}

std::span<const std::uint8_t> qrvsec_req::field(std::size_t offset, std::size_t length) const noexcept {
    DVX_CHECK(fits(offset, length), "request block field past its end");
    util::ByteReader r(bytes_);
    return r.seek(offset).bytes(length);
}

}  // namespace dvx::driver
