// The driver's fingerprint data as outside input: the validity test and the record built for
// the sensor. The input is copied into a buffer of exactly its size and the record is built
// into one of exactly size + 36 bytes, as the verification allocates it, so any access past
// either is caught by AddressSanitizer. A built record must be consistent: its total inside
// the buffer, and its templates, as counted by its count byte, ending at the total.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz_setup.h"
#include "fingerprint/fingerprint_bir.h"
#include "fingerprint/fingerprint_data.h"
#include "util/byte_cursor.h"

namespace {

using fuzz::fail_if;

// Walks a built record: the head, then count templates, each with its length.
void check_record(std::span<const std::uint8_t> bir) {
    dvx::util::ByteReader in(bir);
    const std::uint32_t total = in.le32();
    fail_if(total < dvx::fingerprint::bir_head_size || total > bir.size());
    in.seek(16);
    const std::uint8_t count = in.u8();
    dvx::util::ByteReader records = dvx::util::ByteReader(bir.first(total)).seek(dvx::fingerprint::bir_head_size);
    for (std::uint32_t k = 0; k < count && !records.at_end(); ++k) records.skip(records.le32());
    fail_if(records.failed() || !records.at_end());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::install_fuzz_machine();  // the builder logs its failures
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 0x10000) return 0;
    fuzz::begin_input();
    std::vector<std::uint8_t> copy(data, data + size);
    const std::uint8_t* bytes = copy.empty() ? nullptr : copy.data();
    const auto n = static_cast<std::uint32_t>(size);
    const int valid = dvx::fingerprint::fingerprint_data_valid(bytes, n);
    fail_if(valid != 0 && valid != 1);

    std::vector<std::uint8_t> bir(size + 36, 0xEE);
    auto bir_size = static_cast<std::uint32_t>(bir.size());
    if (dvx::fingerprint::build_fingerprint_bir(bytes, n, bir.data(), &bir_size) == 1 && size > 0) {
        fail_if(bir_size != bir.size());
        check_record(bir);
    }

    // Too small a buffer: nothing is written past it, and the size to retry with comes back.
    std::vector<std::uint8_t> small(size + 31);
    auto small_size = static_cast<std::uint32_t>(small.size());
    const int built = dvx::fingerprint::build_fingerprint_bir(bytes, n, small.data(), &small_size);
    fail_if(size > 0 && (built != 0 || small_size != size + 28));
    return 0;
}
