// The file control information a SELECT of an elementary file answers: tag 6F, a length byte,
// then data objects (tag, length, value). The file size is the two-byte big-endian value of tag
// 81 on card OS versions 1 to 4 and of tag 80 on every other version; the last one counts.
#pragma once
#include <cstdint>
#include <span>

namespace dvx::token {

enum class FciStatus {
    ok,         // *size set (0 when the size tag is absent)
    no_fci,     // no tag 6F, or a length below 3: size 0
    malformed,  // a length that runs past the answer or a data object past its parent: size 0
};

FciStatus parse_fci_file_size(std::span<const std::uint8_t> answer, std::uint32_t os_version, std::uint32_t* size);

}  // namespace dvx::token
