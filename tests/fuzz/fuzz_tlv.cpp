// The TLV reader over arbitrary bytes: the length decoder, one item, and a walk over all items
// with their total lengths. The input is copied into a buffer of exactly its size, so any read
// past the end is caught by AddressSanitizer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_setup.h"
#include "diag/tlv_report.h"
#include "util/tlv.h"

namespace {

using fuzz::fail_if;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::install_fuzz_machine();  // the reader logs its failures
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::begin_input();
    std::vector<std::uint8_t> copy(data, data + size);
    const std::uint8_t* bytes = copy.empty() ? nullptr : copy.data();

    std::uint64_t length = 0;
    const std::uint32_t field = dvx::util::decode_tlv_length(bytes, &length, size);
    fail_if(size == 0 ? field != 0 : field == 0);

    std::uint16_t tag = 0;
    const std::uint8_t* value = nullptr;
    if (dvx::diag::tlv_read(bytes, size, &tag, &length, &value) == 1) {
        fail_if(value < bytes + 2 || value > bytes + size || length > static_cast<std::uint64_t>(bytes + size - value));
        volatile std::uint8_t sink = 0;
        for (std::uint64_t i = 0; i < length; ++i) sink = sink ^ value[i];  // the value lies inside
    }

    std::uint64_t offset = 0;
    while (offset < size) {
        const std::uint64_t total = dvx::diag::tlv_total_length(bytes, offset, size);
        if (total == 0) break;
        fail_if(total < 3 || total > size - offset);
        offset += total;
    }
    return 0;
}
