/*
 * Encodes an 8-bit RGB image as a PNG file with no outside compression library. write_png turns
 * each row into a Sub-filtered scanline and passes the buffer through deflate. deflate emits one
 * fixed-Huffman block of literals and distance-1 back-references through BitWriter, wrapped in a
 * zlib header and Adler-32 trailer. chunk frames the IHDR, IDAT and IEND sections, each with its
 * length and a CRC-32 over its type and data.
 */
#include "png_writer.h"

#include <array>
#include <cstdio>

namespace dvx_test {

namespace {

// Packs bits into bytes starting at bit 0 of each byte, the order deflate streams use.
class BitWriter {
public:
    std::vector<std::uint8_t> bytes;
    void bits(std::uint32_t value, int count) {  // least significant bit first
        for (int i = 0; i < count; ++i) put((value >> i) & 1u);
    }
    void code(std::uint32_t value, int count) {  // Huffman codes: most significant bit first
        for (int i = count - 1; i >= 0; --i) put((value >> i) & 1u);
    }
    // Pads a partial last byte with zero bits; deflate calls it once, after the end-of-block code.
    void flush() {
        if (used_) bytes.push_back(current_);
        current_ = 0;
        used_ = 0;
    }

private:
    void put(std::uint32_t bit) {
        current_ = static_cast<std::uint8_t>(current_ | (bit << used_));
        if (++used_ == 8) flush();
    }
    std::uint8_t current_ = 0;
    int used_ = 0;
};

// Writes symbol v with deflate's fixed Huffman code; for example 65 becomes the 8-bit code 0x71
// and 256, end of block, the 7-bit code 0.
void literal(BitWriter& w, std::uint32_t v) {
    if (v < 144) w.code(0x30 + v, 8);
    else if (v < 256) w.code(0x190 + (v - 144), 9);
    else if (v < 280) w.code(v - 256, 7);
    else w.code(0xC0 + (v - 280), 8);
}

// A back-reference of `length` (3..258) to the previous byte.
void repeat(BitWriter& w, std::uint32_t length) {
    static constexpr std::array<std::uint16_t, 29> base{3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                        31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static constexpr std::array<std::uint8_t, 29> extra{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                        2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    // Finds the largest base not above length; for 12 that is base 11, so symbol 265 follows with
    // one extra bit of value 1.
    std::size_t i = base.size() - 1;
    while (base[i] > length) --i;
    literal(w, static_cast<std::uint32_t>(257 + i));
    w.bits(length - base[i], extra[i]);
    w.code(0, 5);  // distance code 0: distance 1
}

std::vector<std::uint8_t> deflate(const std::vector<std::uint8_t>& data) {
    BitWriter w;
    w.bits(1, 1);  // final block
    w.bits(1, 2);  // fixed Huffman codes
    std::size_t i = 0;
    while (i < data.size()) {
        std::size_t run = 0;
        // Only runs of the byte just before are sought, so the first byte is always a literal and
        // a run is capped at 258.
        if (i > 0)
            while (i + run < data.size() && run < 258 && data[i + run] == data[i - 1]) ++run;
        if (run >= 3) {
            repeat(w, static_cast<std::uint32_t>(run));
            i += run;
        } else {
            literal(w, data[i++]);
        }
    }
    literal(w, 256);
    w.flush();
    // Adler-32 of the uncompressed data, stored big-endian after the stream as zlib requires.
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t c : data) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    std::vector<std::uint8_t> out{0x78, 0x01};
    out.insert(out.end(), w.bytes.begin(), w.bytes.end());
    const std::uint32_t adler = (b << 16) | a;
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(adler >> s));
    return out;
}

std::uint32_t crc32(const std::uint8_t* p, std::size_t n, std::uint32_t crc = 0xFFFFFFFFu) {
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        // Bitwise reflected CRC-32; chunk passes the all-ones start and inverts the result.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc;
}

void be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

void chunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
    be32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    be32(out, crc32(out.data() + start, out.size() - start) ^ 0xFFFFFFFFu);
}

}  // namespace

bool write_png(const std::string& path, std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& rgb) {
    if (rgb.size() != std::size_t{width} * height * 3) return false;
    std::vector<std::uint8_t> raw;
    raw.reserve(rgb.size() + height);
    const std::size_t stride = std::size_t{width} * 3;
    for (std::uint32_t y = 0; y < height; ++y) {
        // Each byte is stored minus the same channel of the pixel to its left, modulo 256, so
        // uniform rows become long zero runs that deflate's back-references shrink.
        raw.push_back(1);  // Sub filter
        const std::uint8_t* row = rgb.data() + y * stride;
        for (std::size_t x = 0; x < stride; ++x)
            raw.push_back(static_cast<std::uint8_t>(row[x] - (x >= 3 ? row[x - 3] : 0)));
    }
    std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    be32(header, width);
    be32(header, height);
    // Bit depth 8, colour type 2 (RGB), then compression, filter and interlace methods 0.
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", deflate(raw));
    chunk(png, "IEND", {});
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace dvx_test
