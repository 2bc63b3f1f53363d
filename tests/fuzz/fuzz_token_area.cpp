// libFuzzer harness: the 761-byte token area of the single sign-on store, as the card or the
// driver hands it over. The input (zero-padded or cut to 761 bytes) is read into a blob: a
// refused area leaves the blob all zero and the table empty; an accepted one parses as a blob
// with exactly the area's records, and writing the table back gives an area that is accepted
// again with the same count.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_setup.h"
#include "sso/sso_store.h"
#include "sso/token_area.h"

namespace {

namespace sso = dvx::sso;

using fuzz::fail_if;

}  // namespace

int fuzz_token_area_one(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> area(sso::token_area_size, 0);
    std::copy_n(data, std::min(size, area.size()), area.begin());
    std::vector<std::uint8_t> blob(sso::sso_blob_size, 0xAA);
    const std::span<const std::uint8_t, sso::token_area_size> view(area.data(), sso::token_area_size);
    const auto status = sso::token_area_to_blob(view, blob.data(), static_cast<std::uint32_t>(blob.size()));
    if (status != sso::TokenAreaStatus::ok) {
        fail_if(std::any_of(blob.begin(), blob.end(), [](std::uint8_t b) { return b != 0; }));
        return 0;
    }
    const int parsed = sso::parse_sso_blob(blob.data(), static_cast<std::uint32_t>(blob.size()), nullptr, nullptr);
    fail_if(area[0] != 0 && (parsed != 1 || sso::sso_account_count() != area[0]));
    fail_if(area[0] == 0 && sso::sso_account_count() != 0);
    if (area[0] != 0) {
        std::vector<std::uint8_t> again(sso::token_area_size, 0);
        const std::span<std::uint8_t, sso::token_area_size> out(again.data(), sso::token_area_size);
        sso::table_to_token_area(out);
        fail_if(again[0] != area[0]);
        fail_if(sso::token_area_to_blob(out, blob.data(), static_cast<std::uint32_t>(blob.size())) !=
                sso::TokenAreaStatus::ok);
    }
    sso::clear_sso_state();
    return 0;
}

#ifndef DVX_FUZZ_NO_ENTRY
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::install_fuzz_machine().set_computer_name("PC1");
    return 0;
}
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::begin_input();
    return fuzz_token_area_one(data, size);
}
#endif
