// The one way binary layouts are read and written: a reader and a writer over a byte span.
// Every access is bounds-checked. Once a read or write would pass the end, the cursor fails,
// and the failure sticks: later reads answer zero (or empty) and later writes change nothing,
// so a parser can read a whole layout and check ok() once at the end.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace dvx::util {

class ByteReader {
public:
    ByteReader() noexcept = default;
    explicit ByteReader(std::span<const std::uint8_t> data) noexcept : data_(data) {}

    bool ok() const noexcept { return !failed_; }
    bool failed() const noexcept { return failed_; }
    std::size_t size() const noexcept { return data_.size(); }
    std::size_t offset() const noexcept { return pos_; }
    std::size_t remaining() const noexcept { return failed_ ? 0 : data_.size() - pos_; }
    bool at_end() const noexcept { return remaining() == 0; }
    // True when n more bytes can be read; does not fail the cursor.
    bool has(std::size_t n) const noexcept { return !failed_ && n <= data_.size() - pos_; }

    // Moves to an absolute offset (at most size()).
    ByteReader& seek(std::size_t offset) noexcept {
        if (!failed_ && offset <= data_.size()) pos_ = offset;
        else fail();
        return *this;
    }
    ByteReader& skip(std::size_t n) noexcept {
        take(n);
        return *this;
    }

    std::uint8_t u8() noexcept {
        const std::uint8_t* p = take(1);
        return p ? p[0] : 0;
    }
    std::uint16_t le16() noexcept {
        const std::uint8_t* p = take(2);
        return p ? static_cast<std::uint16_t>(p[0] | (p[1] << 8)) : 0;
    }
    std::uint32_t le32() noexcept {
        const std::uint8_t* p = take(4);
        if (!p) return 0;
        return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
               (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    }
    std::uint64_t le64() noexcept {
        const std::uint32_t lo = le32();
        const std::uint32_t hi = le32();
        return failed_ ? 0 : (static_cast<std::uint64_t>(hi) << 32) | lo;
    }
    std::uint16_t be16() noexcept {
        const std::uint8_t* p = take(2);
        return p ? static_cast<std::uint16_t>((p[0] << 8) | p[1]) : 0;
    }
    std::uint32_t be32() noexcept {
        const std::uint8_t* p = take(4);
        if (!p) return 0;
        return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
               (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
    }

    // A view of the next n bytes; empty when they are not all there.
    std::span<const std::uint8_t> bytes(std::size_t n) noexcept {
        const std::uint8_t* p = take(n);
        return p ? std::span<const std::uint8_t>(p, n) : std::span<const std::uint8_t>();
    }
    // The rest of the data.
    std::span<const std::uint8_t> rest() noexcept { return bytes(remaining()); }
    // Fills out with the next out.size() bytes; zero-fills it when they are not all there.
    bool copy_to(std::span<std::uint8_t> out) noexcept {
        const std::uint8_t* p = take(out.size());
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = p ? p[i] : 0;
        return p != nullptr;
    }
    // chars UTF-16LE code units (2 * chars bytes).
    std::u16string utf16le(std::size_t chars) {
        std::u16string text;
        if (chars > remaining() / 2) {
            fail();
            return text;
        }
        text.resize(chars);
        for (char16_t& c : text) c = static_cast<char16_t>(le16());
        return text;
    }
    // A le16 byte count followed by that many bytes: the bytes (empty and failed when they are
    // not all there).
    std::span<const std::uint8_t> counted_bytes() noexcept { return bytes(le16()); }
    // A reader over the next n bytes, which this reader steps over.
    ByteReader sub(std::size_t n) noexcept {
        const std::uint8_t* p = take(n);
        ByteReader r(p ? std::span<const std::uint8_t>(p, n) : std::span<const std::uint8_t>());
        if (!p) r.fail();
        return r;
    }

    void fail() noexcept {
        failed_ = true;
        pos_ = data_.size();
    }

private:
    const std::uint8_t* take(std::size_t n) noexcept {
        if (failed_ || n > data_.size() - pos_) {
            fail();
            return nullptr;
        }
        const std::uint8_t* p = data_.data() + pos_;
        pos_ += n;
        return p;
    }

    std::span<const std::uint8_t> data_{};
    std::size_t pos_ = 0;
    bool failed_ = false;
};

// Writes into a fixed span. A write that does not fit changes nothing and fails the writer.
class ByteWriter {
public:
    explicit ByteWriter(std::span<std::uint8_t> data) noexcept : data_(data) {}

    bool ok() const noexcept { return !failed_; }
    bool failed() const noexcept { return failed_; }
    std::size_t size() const noexcept { return data_.size(); }
    std::size_t offset() const noexcept { return pos_; }
    std::size_t remaining() const noexcept { return failed_ ? 0 : data_.size() - pos_; }
    bool has(std::size_t n) const noexcept { return !failed_ && n <= data_.size() - pos_; }
    // The bytes written so far (up to the current offset).
    std::span<std::uint8_t> written() const noexcept { return data_.first(failed_ ? 0 : pos_); }

    ByteWriter& seek(std::size_t offset) noexcept {
        if (!failed_ && offset <= data_.size()) pos_ = offset;
        else fail();
        return *this;
    }
    // Steps over n bytes, leaving them as they are.
    ByteWriter& skip(std::size_t n) noexcept {
        take(n);
        return *this;
    }

    ByteWriter& u8(std::uint8_t v) noexcept {
        if (std::uint8_t* p = take(1)) p[0] = v;
        return *this;
    }
    ByteWriter& le16(std::uint16_t v) noexcept {
        if (std::uint8_t* p = take(2)) {
            p[0] = static_cast<std::uint8_t>(v);
            p[1] = static_cast<std::uint8_t>(v >> 8);
        }
        return *this;
    }
    ByteWriter& le32(std::uint32_t v) noexcept {
        if (std::uint8_t* p = take(4))
            for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
        return *this;
    }
    ByteWriter& le64(std::uint64_t v) noexcept {
        if (std::uint8_t* p = take(8))
            for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
        return *this;
    }
    ByteWriter& be16(std::uint16_t v) noexcept {
        if (std::uint8_t* p = take(2)) {
            p[0] = static_cast<std::uint8_t>(v >> 8);
            p[1] = static_cast<std::uint8_t>(v);
        }
        return *this;
    }
    ByteWriter& be32(std::uint32_t v) noexcept {
        if (std::uint8_t* p = take(4))
            for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * (3 - i)));
        return *this;
    }
    ByteWriter& bytes(std::span<const std::uint8_t> src) noexcept {
        if (std::uint8_t* p = take(src.size()))
            for (std::size_t i = 0; i < src.size(); ++i) p[i] = src[i];
        return *this;
    }
    ByteWriter& fill(std::size_t n, std::uint8_t v) noexcept {
        if (std::uint8_t* p = take(n))
            for (std::size_t i = 0; i < n; ++i) p[i] = v;
        return *this;
    }
    // UTF-16LE code units, no terminator.
    ByteWriter& utf16le(std::u16string_view text) noexcept {
        if (text.size() > remaining() / 2) {
            fail();
            return *this;
        }
        for (char16_t c : text) le16(static_cast<std::uint16_t>(c));
        return *this;
    }
    // A text field as the product's records store it: a le16 byte count that includes the
    // terminator, the UTF-16LE code units, and a zero terminator unit.
    ByteWriter& counted_utf16z(std::u16string_view text) noexcept {
        const std::size_t count = 2 * (text.size() + 1);
        if (count > 0xFFFF || !has(2 + count)) {
            fail();
            return *this;
        }
        le16(static_cast<std::uint16_t>(count));
        utf16le(text);
        return le16(0);
    }
    // A writable window of the next n bytes, which this writer steps over; empty when it does
    // not fit.
    std::span<std::uint8_t> reserve(std::size_t n) noexcept {
        std::uint8_t* p = take(n);
        return p ? std::span<std::uint8_t>(p, n) : std::span<std::uint8_t>();
    }

    void fail() noexcept {
        failed_ = true;
        pos_ = data_.size();
    }

private:
    std::uint8_t* take(std::size_t n) noexcept {
        if (failed_ || n > data_.size() - pos_) {
            fail();
            return nullptr;
        }
        std::uint8_t* p = data_.data() + pos_;
        pos_ += n;
        return p;
    }

    std::span<std::uint8_t> data_;
    std::size_t pos_ = 0;
    bool failed_ = false;
};

// Fixed-offset reads of a span that is known to be large enough: zero when it is not.
inline std::uint32_t le32_at(std::span<const std::uint8_t> data, std::size_t offset) noexcept {
    ByteReader r(data);
    return r.seek(offset).le32();
}
inline std::uint16_t le16_at(std::span<const std::uint8_t> data, std::size_t offset) noexcept {
    ByteReader r(data);
    return r.seek(offset).le16();
}

}  // namespace dvx::util
