// libFuzzer harness: the file control information of a SELECT answer. The first byte picks the
// card OS version, the rest is the answer, copied into a buffer of exactly its size so that any
// read past the end is caught by AddressSanitizer.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_setup.h"
#include "token/fci.h"

namespace {

using fuzz::fail_if;

}  // namespace

int fuzz_fci_one(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint32_t version = data[0] % 8;
    std::vector<std::uint8_t> answer(data + 1, data + size);
    std::uint32_t file_size = 0xDEAD;
    const auto status = dvx::token::parse_fci_file_size(answer, version, &file_size);
    fail_if(file_size > 0xFFFF);
    fail_if(status != dvx::token::FciStatus::ok && file_size != 0);
    return 0;
}

#ifndef DVX_FUZZ_NO_ENTRY
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::install_fuzz_machine();
    return 0;
}
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) { return fuzz_fci_one(data, size); }
#endif
