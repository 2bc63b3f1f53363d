// A small PNG writer for the dialog pictures: 8-bit RGB, the Sub filter on every row and a
// deflate stream of fixed Huffman codes whose only back-references repeat the previous byte,
// which is all flat window pictures need to become small.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace dvx_test {

// rgb: width * height pixels, 3 bytes each, rows top to bottom. False when the file cannot be
// written.
bool write_png(const std::string& path, std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& rgb);

}  // namespace dvx_test
